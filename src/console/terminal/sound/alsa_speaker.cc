#include <memory>
#include <string>
#include <vector>

#include "console/terminal/sound/alsa_stream.h"
#include "console/terminal/sound/player_speaker.h"
#include "console/terminal/sound/speaker_openers.h"
#include "console/terminal/sound/stream_player.h"
#include "console/terminal/sound/thread_priority.h"

// ALSA's default device played by a StreamPlayer on a sound thread of its
// own, at real-time priority where granted, as are the helper threads a
// sound library starts when a stream opens.

namespace console {

namespace {

using AlsaSpeaker = PlayerSpeaker<StreamPlayer>;

// How ALSA's device opened last, on whichever thread opens it.
struct AlsaOpenings {
  bool last_failed = false;
  // For want of a sound server (or anything) behind the device, which may
  // yet come.
  bool nobody_answered = false;

  // Opens an ALSA stream and raises the threads it started. After a failed
  // opening ALSA's configuration is read again, so that a sound server
  // that has come since is found where the configuration sends "default"
  // only to a server that answers.
  std::unique_ptr<SoundStream> open(StreamSize& size, std::string& why_not) {
    if (last_failed) AlsaStream::rereadConfiguration();
    const std::vector<int> threads_before = threadIds();
    std::unique_ptr<AlsaStream> stream = AlsaStream::open(size, why_not, &nobody_answered);
    last_failed = stream == nullptr;
    // The helper threads a sound library starts (a sound server's client
    // thread, say) feed the device as much as the sound thread does.
    if (stream) raiseNewThreadsToRealTime(threads_before);
    return stream;
  }
};

std::unique_ptr<AlsaSpeaker> makeAlsaSpeaker(EdgeMailbox& mailbox, SoundTiming timing,
                                             const std::shared_ptr<AlsaOpenings>& openings) {
  return std::make_unique<AlsaSpeaker>(
      mailbox, timing,
      [openings](StreamSize& size, std::string& why_not) { return openings->open(size, why_not); });
}

}  // namespace

std::unique_ptr<Speaker> openAlsaSpeaker(EdgeMailbox& mailbox, SoundTiming timing,
                                         std::string& why_not) {
  auto speaker = makeAlsaSpeaker(mailbox, timing, std::make_shared<AlsaOpenings>());
  if (!speaker->start(why_not)) return nullptr;
  return speaker;
}

std::unique_ptr<Speaker> openAlsaSpeakerWhenServerComes(EdgeMailbox& mailbox, SoundTiming timing,
                                                        const std::string& why_silent) {
  const auto openings = std::make_shared<AlsaOpenings>();
  auto speaker = makeAlsaSpeaker(mailbox, timing, openings);
  std::string why_not;
  if (speaker->start(why_not)) return speaker;
  if (!openings->nobody_answered) return nullptr;
  speaker->keepLooking(why_silent);
  return speaker;
}

}  // namespace console
