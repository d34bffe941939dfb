#pragma once

#include <functional>
#include <memory>
#include <string>

#include "console/speaker.h"

namespace console {

/// The speaker that chooseSpeaker() settled on, and what the user should be
/// told about it once the terminal is given back (why nothing was heard, say);
/// the notice is empty when there is nothing to say.
struct SpeakerChoice {
  std::unique_ptr<Speaker> speaker;
  std::string notice;
};

/// The ways of opening a sound output, best first. Each returns null, with
/// the reason in its argument, when it cannot open.
struct SpeakerOpeners {
  std::function<std::unique_ptr<Speaker>(std::string& why_not)> sound_device;
  std::function<std::unique_ptr<Speaker>(std::string& why_not)> pc_speaker;
};

/// The real openers: ALSA's default device, then the PC speaker of the
/// console on standard output.
SpeakerOpeners realSpeakerOpeners();

/// The best sound output that can be opened, with no setting: the sound
/// device, else the PC speaker, else silence that keeps the rhythm.
SpeakerChoice chooseSpeaker(const SpeakerOpeners& openers = realSpeakerOpeners());

}  // namespace console
