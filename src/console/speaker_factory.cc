#include "console/speaker_factory.h"

#include <unistd.h>

#include "console/speaker_backends.h"

namespace console {

// Best first: a sound server or card through ALSA, the PC speaker of the
// console the program runs on, silence.
OpenedSpeaker openSpeaker() {
  std::string alsa_problem, pc_problem;
  if (auto speaker = openAlsaSpeaker(alsa_problem)) return {std::move(speaker), ""};
  if (auto speaker = openPcSpeaker(STDOUT_FILENO, pc_problem)) return {std::move(speaker), ""};
  return {makeSilentSpeaker(), "no sound: " + alsa_problem + "; " + pc_problem + "."};
}

}  // namespace console
