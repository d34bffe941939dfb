#pragma once

#include <functional>
#include <memory>
#include <string>

#include "console/sound/edge_mailbox.h"
#include "console/sound/sound_timing.h"
#include "console/speaker.h"

namespace console {

/// The speaker that chooseSpeaker() settled on, and what the user should be
/// told about it once the terminal is given back (why nothing was heard, say);
/// the notice is empty when there is nothing to say.
struct SpeakerChoice {
  std::unique_ptr<Speaker> speaker;
  std::string notice;
};

/// The ways of opening a sound output, best first. Each takes the edges
/// from `mailbox` on a thread of its own, and returns null, with the reason
/// in `why_not`, when it cannot open (leaving the mailbox's edges alone).
struct SpeakerOpeners {
  using Opener =
      std::function<std::unique_ptr<Speaker>(EdgeMailbox& mailbox, std::string& why_not)>;
  Opener sound_device;
  Opener pc_speaker;
};

/// The real openers for a timeline of `timing`: ALSA's default device, then
/// the PC speaker of the console on standard output.
SpeakerOpeners realSpeakerOpeners(SoundTiming timing);

/// The best sound output that can be opened, with no setting: the sound
/// device, else the PC speaker, else silence that keeps the rhythm (which
/// leaves the mailbox alone).
SpeakerChoice chooseSpeaker(const SpeakerOpeners& openers, EdgeMailbox& mailbox);

}  // namespace console
