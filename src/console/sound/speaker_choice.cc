#include "console/sound/speaker_choice.h"

#include <unistd.h>

#include "console/sound/speaker_openers.h"

namespace console {

SpeakerOpeners realSpeakerOpeners() {
  return {openAlsaSpeaker,
          [](std::string& why_not) { return openPcSpeaker(STDOUT_FILENO, why_not); }};
}

SpeakerChoice chooseSpeaker(const SpeakerOpeners& openers) {
  std::string device_problem, pc_problem;
  if (auto speaker = openers.sound_device(device_problem)) return {std::move(speaker), ""};
  if (auto speaker = openers.pc_speaker(pc_problem)) return {std::move(speaker), ""};
  return {makeSilentSpeaker(), "no sound: " + device_problem + "; " + pc_problem + "."};
}

}  // namespace console
