#pragma once

#include "console/speaker.h"

namespace console {

/// The speaker on the page's Web Audio: each edge goes to the page with its
/// moment on the page's clock, and the page places it on the audio clock at
/// that moment plus one fixed delay (page/tone_player.js).
class WebAudioSpeaker final : public Speaker {
 public:
  void toneOn(int hertz, TimePoint at) override;
  void toneOff(TimePoint at) override;
  void silence() override;
};

}  // namespace console
