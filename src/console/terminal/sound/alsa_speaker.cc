#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "console/terminal/process/start_thread.h"
#include "console/terminal/sound/alsa_stream.h"
#include "console/terminal/sound/sound_notice.h"
#include "console/terminal/sound/speaker_openers.h"
#include "console/terminal/sound/stream_player.h"
#include "console/terminal/sound/thread_priority.h"

// ALSA's default device played by a StreamPlayer on a thread of its own, at
// real-time priority where granted, as are the helper threads a sound
// library starts when a stream opens.

namespace console {

namespace {

class AlsaSpeaker final : public Speaker {
 public:
  AlsaSpeaker(EdgeMailbox& mailbox, SoundTiming timing)
      : edges_(mailbox),
        player_(
            [this](StreamSize& size, std::string& why_not) { return openStream(size, why_not); },
            clock_, mailbox, timing) {
    // Opening ALSA's device costs up to 20 ms of CPU with PipeWire's
    // plugin: a look while no server could answer would be spent in vain.
    player_.lookOnlyWhen([] { return soundServerMayAnswer(findSoundServerPlaces()); });
  }

  // The mailbox is stopped only by a speaker that took it: one that could
  // not open leaves it, and its waiting edges, to the next kind of speaker.
  ~AlsaSpeaker() override {
    if (!thread_.joinable()) return;
    edges_.stop();
    thread_.join();
  }

  // Opens the first stream (on the caller's thread, which then waits for
  // its warm-up) and starts the sound thread on it.
  bool start(std::string& why_not) {
    if (!player_.start(why_not)) return false;
    thread_ = startThread("the sound thread", [this] { run(); });
    return true;
  }

  // After a start() that failed: true when it was for want of a sound
  // server (or anything) behind the device, which may yet come.
  bool nobodyAnswered() const { return nobody_answered_; }

  // Starts the sound thread without a stream, looking for the device
  // until it answers; silent until then for the reason `why_silent`.
  void keepLooking(std::string why_silent) {
    player_.keepLooking(std::move(why_silent));
    thread_ = startThread("the sound thread", [this] { run(); });
  }

  void toneOn(int hertz, TimePoint at) override { edges_.push({ToneEdge::Kind::kOn, at, hertz}); }
  void toneOff(TimePoint at) override { edges_.push({ToneEdge::Kind::kOff, at, 0}); }
  void silence() override { edges_.push({ToneEdge::Kind::kSilenceNow, {}, 0}); }
  void takeBack(TimePoint from) override { edges_.push({ToneEdge::Kind::kTakeBack, from, 0}); }
  void resumed(TimePoint from, TimePoint to) override {
    edges_.push({ToneEdge::Kind::kResumed, to, 0, from});
  }
  std::optional<TimePoint> heardAt(TimePoint stamp) override { return player_.heardAt(stamp); }

  std::string lossNotice() const override { return player_.lossNotice(); }

 private:
  // Opens an ALSA stream and raises the threads it started. After a failed
  // opening ALSA's configuration is read again, so that a sound server
  // that has come since is found where the configuration sends "default"
  // only to a server that answers.
  std::unique_ptr<SoundStream> openStream(StreamSize& size, std::string& why_not) {
    if (last_open_failed_) AlsaStream::rereadConfiguration();
    const std::vector<int> threads_before = threadIds();
    std::unique_ptr<AlsaStream> stream = AlsaStream::open(size, why_not, &nobody_answered_);
    last_open_failed_ = stream == nullptr;
    // The helper threads a sound library starts (a sound server's client
    // thread, say) feed the device as much as the sound thread does.
    if (stream) raiseNewThreadsToRealTime(threads_before);
    return stream;
  }

  void run() {
    raiseToRealTime();
    while (!edges_.stopping()) {
      if (const std::optional<StreamPlayer::Wait> wait = player_.step()) {
        edges_.waitUntil(wait->until);
      }
    }
    player_.finish();
  }

  SteadyClock clock_;
  EdgeMailbox& edges_;
  // Of the last opening, on whichever thread opens.
  bool last_open_failed_ = false;
  bool nobody_answered_ = false;
  StreamPlayer player_;
  std::thread thread_;
};

}  // namespace

std::unique_ptr<Speaker> openAlsaSpeaker(EdgeMailbox& mailbox, SoundTiming timing,
                                         std::string& why_not) {
  auto speaker = std::make_unique<AlsaSpeaker>(mailbox, timing);
  if (!speaker->start(why_not)) return nullptr;
  return speaker;
}

std::unique_ptr<Speaker> openAlsaSpeakerWhenServerComes(EdgeMailbox& mailbox, SoundTiming timing,
                                                        const std::string& why_silent) {
  auto speaker = std::make_unique<AlsaSpeaker>(mailbox, timing);
  std::string why_not;
  if (speaker->start(why_not)) return speaker;
  if (!speaker->nobodyAnswered()) return nullptr;
  speaker->keepLooking(why_silent);
  return speaker;
}

}  // namespace console
