#include "console/terminal/sound/speaker_choice.h"

#include <unistd.h>

#include <system_error>

#include "console/terminal/process/stderr_capture.h"
#include "console/terminal/sound/sound_notice.h"
#include "console/terminal/sound/speaker_openers.h"

namespace console {

namespace {

// ALSA's default device; when it cannot open, the reason names the sound
// server that was not reached, with what the libraries wrote on standard
// error meanwhile (kept off the screen, see StderrCapture).
std::unique_ptr<Speaker> openSoundDevice(EdgeMailbox& mailbox, SoundTiming timing,
                                         std::string& why_not) {
  const std::size_t mark = stderrMark();
  auto speaker = openAlsaSpeaker(mailbox, timing, why_not);
  if (!speaker) {
    why_not = explainNoSoundDevice(why_not, findSoundServerPlaces(), stderrLinesSince(mark));
  }
  return speaker;
}

// An opener that cannot start its thread has failed like any other.
std::unique_ptr<Speaker> tryOpening(const SpeakerOpeners::Opener& opener, EdgeMailbox& mailbox,
                                    std::string& why_not) {
  try {
    return opener(mailbox, why_not);
  } catch (const std::system_error& error) {
    why_not = error.what();
    return nullptr;
  }
}

// The same for a device that waits for its server.
std::unique_ptr<Speaker> tryWaiting(const SpeakerOpeners::WaitingOpener& opener,
                                    EdgeMailbox& mailbox, const std::string& why_silent) {
  if (!opener) return nullptr;
  try {
    return opener(mailbox, why_silent);
  } catch (const std::system_error&) {
    return nullptr;
  }
}

}  // namespace

SpeakerOpeners realSpeakerOpeners(SoundTiming timing) {
  return {[timing](EdgeMailbox& mailbox, std::string& why_not) {
            return openSoundDevice(mailbox, timing, why_not);
          },
          [timing](EdgeMailbox& mailbox, std::string& why_not) {
            return openPcSpeaker(STDOUT_FILENO, mailbox, timing, why_not);
          },
          [timing](EdgeMailbox& mailbox, const std::string& why_silent) {
            return openServerSpeakerWhenServerComes(mailbox, timing, why_silent);
          },
          [timing](EdgeMailbox& mailbox, std::string& why_not) {
            return openServerSpeaker(mailbox, timing, why_not);
          }};
}

SpeakerChoice chooseSpeaker(const SpeakerOpeners& openers, EdgeMailbox& mailbox) {
  std::string server_problem, device_problem, pc_problem;
  if (openers.sound_server) {
    if (auto speaker = tryOpening(openers.sound_server, mailbox, server_problem)) {
      return {std::move(speaker), ""};
    }
  }
  if (auto speaker = tryOpening(openers.sound_device, mailbox, device_problem)) {
    return {std::move(speaker), ""};
  }
  if (auto speaker = tryOpening(openers.pc_speaker, mailbox, pc_problem)) {
    return {std::move(speaker), ""};
  }
  // Its notice tells why nothing sounds, or for how long nothing did.
  const std::string why_silent =
      (server_problem.empty() ? "" : server_problem + "; ") + device_problem + "; " + pc_problem;
  if (auto speaker = tryWaiting(openers.waiting_sound_device, mailbox, why_silent)) {
    return {std::move(speaker), ""};
  }
  return {makeSilentSpeaker(), "no sound: " + why_silent + "."};
}

}  // namespace console
