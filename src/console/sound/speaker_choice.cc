/*
 * Tries the sound device, then the PC speaker, then settles for silence, handing the same mailbox
 * to each opener in turn.
 */
#include "console/sound/speaker_choice.h"

#include <unistd.h>

#include "console/sound/speaker_openers.h"

namespace console {

SpeakerOpeners realSpeakerOpeners(SoundTiming timing) {
  // The lambdas copy timing, since they run after this call has returned.
  return {[timing](EdgeMailbox& mailbox, std::string& why_not) {
            return openAlsaSpeaker(mailbox, timing, why_not);
          },
          [timing](EdgeMailbox& mailbox, std::string& why_not) {
            return openPcSpeaker(STDOUT_FILENO, mailbox, timing, why_not);
          }};
}

SpeakerChoice chooseSpeaker(const SpeakerOpeners& openers, EdgeMailbox& mailbox) {
  std::string device_problem, pc_problem;
  if (auto speaker = openers.sound_device(mailbox, device_problem)) return {std::move(speaker), ""};
  // The device's reason goes untold here; both are reported only when neither opens.
  if (auto speaker = openers.pc_speaker(mailbox, pc_problem)) return {std::move(speaker), ""};
  return {makeSilentSpeaker(), "no sound: " + device_problem + "; " + pc_problem + "."};
}

}  // namespace console
