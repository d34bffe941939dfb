#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "console/process/start_thread.h"
#include "console/sound/alsa_stream.h"
#include "console/sound/loss_report.h"
#include "console/sound/speaker_openers.h"
#include "console/sound/stream_player.h"
#include "console/sound/thread_priority.h"

// ALSA's default device played by a StreamPlayer on a thread of its own, at
// real-time priority where granted, as are the helper threads a sound
// library starts when a stream opens.

namespace console {

namespace {

// Opens an ALSA stream and raises the threads it started.
std::unique_ptr<SoundStream> openAlsaStream(StreamSize& size, std::string& why_not) {
  const std::vector<int> threads_before = threadIds();
  std::unique_ptr<AlsaStream> stream = AlsaStream::open(size, why_not);
  // The helper threads a sound library starts (a sound server's client
  // thread, say) feed the device as much as the sound thread does.
  if (stream) raiseNewThreadsToRealTime(threads_before);
  return stream;
}

class AlsaSpeaker final : public Speaker, public LossReport {
 public:
  AlsaSpeaker(EdgeMailbox& mailbox, SoundTiming timing)
      : edges_(mailbox), player_(openAlsaStream, clock_, mailbox, timing) {}

  ~AlsaSpeaker() override {
    edges_.stop();
    if (thread_.joinable()) thread_.join();
  }

  // Opens the first stream (on the caller's thread, which then waits for
  // its warm-up) and starts the sound thread on it.
  bool start(std::string& why_not) {
    if (!player_.start(why_not)) return false;
    thread_ = startThread("the sound thread", [this] { run(); });
    return true;
  }

  void toneOn(int hertz, TimePoint at) override { edges_.push({ToneEdge::Kind::kOn, at, hertz}); }
  void toneOff(TimePoint at) override { edges_.push({ToneEdge::Kind::kOff, at, 0}); }
  void silence() override { edges_.push({ToneEdge::Kind::kSilenceNow, {}, 0}); }
  void resumed(TimePoint from, TimePoint to) override {
    edges_.push({ToneEdge::Kind::kResumed, to, 0, from});
  }
  std::optional<TimePoint> heardAt(TimePoint stamp) override { return player_.heardAt(stamp); }

  std::string lossNotice() const override { return player_.lossNotice(); }

 private:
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

}  // namespace console
