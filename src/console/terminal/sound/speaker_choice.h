#pragma once

#include <functional>
#include <memory>
#include <string>

#include "console/speaker.h"
#include "console/terminal/sound/edge_mailbox.h"
#include "console/terminal/sound/sound_timing.h"

namespace console {

/// The speaker that chooseSpeaker() settled on, and what the user should be
/// told about it once the terminal is given back (why nothing was heard, say);
/// the notice is empty when there is nothing to say.
struct SpeakerChoice {
  std::unique_ptr<Speaker> speaker;
  std::string notice;
};

/// The ways of opening a sound output. Each takes the edges from
/// `mailbox` on a thread of its own, and returns null, with the reason in
/// `why_not`, when it cannot open (leaving the mailbox's edges alone). They
/// are tried in this order: `sound_server`, when given, then
/// `sound_device`, then `pc_speaker`. Where none opens, a sound server may
/// still come (one started after the program): `waiting_sound_device`,
/// when given, makes a speaker that keeps looking for it, silent meanwhile
/// for the reason `why_silent`, or returns null when nothing could come.
struct SpeakerOpeners {
  using Opener =
      std::function<std::unique_ptr<Speaker>(EdgeMailbox& mailbox, std::string& why_not)>;
  using WaitingOpener =
      std::function<std::unique_ptr<Speaker>(EdgeMailbox& mailbox, const std::string& why_silent)>;
  Opener sound_device;
  Opener pc_speaker;
  WaitingOpener waiting_sound_device = nullptr;
  Opener sound_server = nullptr;
};

/// The real openers for a timeline of `timing`: the desktop's sound server
/// in its own protocol (PipeWire, else PulseAudio), then ALSA's default
/// device (a card with no server, or an ALSA set up to go elsewhere), then
/// the PC speaker of the console on standard output, then the sound server
/// waited for.
SpeakerOpeners realSpeakerOpeners(SoundTiming timing);

/// The best sound output that can be opened, with no setting: the sound
/// server, else the sound device, else the PC speaker (on a Linux console
/// it sounds at once, where a sound server may never come), else a sound
/// server waited for, else silence that keeps the rhythm (which leaves the
/// mailbox alone).
SpeakerChoice chooseSpeaker(const SpeakerOpeners& openers, EdgeMailbox& mailbox);

}  // namespace console
