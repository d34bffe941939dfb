#pragma once

#include "console/speaker.h"

namespace console {

/// The speaker on the page's Web Audio: each edge goes to the page with its
/// moment on the page's clock, and the page places it on the audio clock
/// (page/tone_player.js), the first edge of a burst `delay` after its moment
/// and the rest in its rhythm, so that an edge up to the timeline's slack
/// late still sounds on time.
class WebAudioSpeaker final : public Speaker {
 public:
  explicit WebAudioSpeaker(milliseconds delay);

  void toneOn(int hertz, TimePoint at) override;
  void toneOff(TimePoint at) override;
  void silence() override;
  void takeBack(TimePoint from) override;
};

}  // namespace console
