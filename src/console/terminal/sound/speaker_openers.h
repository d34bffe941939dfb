#pragma once

#include <memory>
#include <string>

#include "console/speaker.h"
#include "console/terminal/sound/edge_mailbox.h"
#include "console/terminal/sound/sound_timing.h"

namespace console {

// The kinds of speaker that chooseSpeaker() tries, best first. Each plays
// the edges of `mailbox` on a thread of its own (its toneOn, toneOff and
// silence queue there too) for a timeline of `timing`; each opener returns
// null, with the reason in `why_not`, when it cannot open.

/// The desktop's sound server spoken to in its own protocol: PipeWire
/// where its socket is to be seen, else PulseAudio (itself, or
/// pipewire-pulse). Each frame rendered in the server's own cycle, every
/// edge placed by the server's own timing; a shaped sine.
std::unique_ptr<Speaker> openServerSpeaker(EdgeMailbox& mailbox, SoundTiming timing,
                                           std::string& why_not);

/// The sound server once more, when no output opened: a speaker that keeps
/// looking for one (a server started after the program, as when the
/// program starts before a login's sound service), with the back-off of a
/// loss or at once on a key, and sounds from the first key after one
/// answers; silent until then, for the reason `why_silent`, which its
/// notice tells.
std::unique_ptr<Speaker> openServerSpeakerWhenServerComes(EdgeMailbox& mailbox, SoundTiming timing,
                                                          const std::string& why_silent);

/// ALSA's "default" playback device: a sound server or a sound card. A
/// shaped sine, placed sample-exactly.
std::unique_ptr<Speaker> openAlsaSpeaker(EdgeMailbox& mailbox, SoundTiming timing,
                                         std::string& why_not);

/// ALSA's "default" device once more, when neither it nor the PC speaker
/// opened: should nothing have answered behind it (no sound server yet, as
/// when the program starts before a login's sound service), a speaker that
/// keeps looking for it, with the back-off of a loss or at once on a key,
/// and sounds from the first key after it answers; silent until then, for
/// the reason `why_silent`, which its notice tells. Null when the device is
/// there but cannot play.
std::unique_ptr<Speaker> openAlsaSpeakerWhenServerComes(EdgeMailbox& mailbox, SoundTiming timing,
                                                        const std::string& why_silent);

/// How long after its stamped moment the PC speaker switches: the timeline's
/// slack, so that a stamp that lies in the past still sounds on time, and a
/// little for the thread's own wake-up.
inline milliseconds pcSpeakerDelay(SoundTiming timing) { return timing.slack + milliseconds(2); }

/// The PC speaker: KIOCSOUND on `tty_fd` when it is a Linux virtual console,
/// else the kernel's pcspkr input device. A square wave switched on time.
std::unique_ptr<Speaker> openPcSpeaker(int tty_fd, EdgeMailbox& mailbox, SoundTiming timing,
                                       std::string& why_not);

/// Adds the emergency hook that switches an open PC speaker off (it does
/// nothing while none is open). Called once at start-up, before any thread
/// starts, as emergency.h asks; a PC speaker is made only after it.
void addPcSpeakerEmergencyHook();

/// The PC speaker through `fd`, an open pcspkr input device (or anything
/// that takes its EV_SND events), which the speaker then owns.
std::unique_ptr<Speaker> makeInputDeviceSpeaker(int fd, EdgeMailbox& mailbox, SoundTiming timing);

/// No sound; the caller's pauses keep the rhythm.
std::unique_ptr<Speaker> makeSilentSpeaker();

}  // namespace console
