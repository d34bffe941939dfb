#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "console/sound/alsa_stream.h"
#include "console/sound/edge_placement.h"
#include "console/sound/loss_report.h"
#include "console/sound/reopen_backoff.h"
#include "console/sound/speaker_openers.h"
#include "console/sound/stream_clock.h"
#include "console/sound/stream_size.h"
#include "console/sound/thread_priority.h"
#include "console/sound/tone_generator.h"

// How the sound follows the stamped moments
// -----------------------------------------
// While it streams, one thread writes one period at a time, rendering each
// from the tone generator just before writing it, silence between tones, so
// that the stream never starts or stops under a tone. After each write it
// asks the device how many frames are still queued before the listener,
// reading the monotonic clock around the call: frames written minus frames
// queued is the frame being heard at that moment. A StreamClock follows that
// relation slowly, so the device's clock may drift from the monotonic clock
// over hours without a jump.
//
// The main thread's edges arrive through a lock-free queue. Each is placed at
// the frame heard at (its stamp + latency), where the latency is fixed when
// the stream opens: long enough that an edge stamped up to the console's
// timeline slack in the past, picked up a period late, still lies beyond the
// frames already written, with half a ramp to spare. The generator then
// shapes it to the sample, so no edge is rounded to a period.
//
// The stream's life
// -----------------
// Opening: the stream streams silence until its clock has settled, which
// fixes the latency. A device that underruns meanwhile (a sound server that
// takes a large quantum at a time) is opened again with a larger buffer.
// Idle: after a few seconds without a tone the stream is closed, so that
// neither the program nor the sound server spend anything on silence and the
// server's sink, and the sound card behind it, may suspend. The next edge
// opens it again.
// Lost: when the device fails or stops taking frames, the stream is closed
// and opened again after a back-off, or at once when an edge arrives; edges
// that came while it could not open are dropped.
// Every opening ends with edges stamped while the stream was not there: the
// first burst after it plays later by a constant delay (EdgePlacement), so
// that all of them sound in their rhythm.

namespace console {

namespace {

// Periods of silence streamed at opening, at most, to learn the device's
// delay; the stream clock settles in StreamClock::kSettlingObservations
// periods (0.16 s with 5 ms periods).
constexpr int kMaxWarmUpPeriods = 400;
// Added to the latency for the thread's own wake-up and rendering.
constexpr double kMarginSeconds = 0.002;
// Silence for this long closes the stream: longer than any pause inside
// keyed text at the slowest speeds.
constexpr auto kIdleAfter = std::chrono::seconds(5);

TimePoint now() { return std::chrono::steady_clock::now(); }

double secondsBetween(TimePoint from, TimePoint to) {
  return std::chrono::duration<double>(to - from).count();
}

class AlsaSpeaker final : public Speaker, public LossReport {
 public:
  AlsaSpeaker(EdgeMailbox& mailbox, SoundTiming timing)
      : started_at_(now()), timing_(timing), edges_(mailbox) {}

  ~AlsaSpeaker() override {
    edges_.stop();
    if (thread_.joinable()) thread_.join();
  }

  // Opens the first stream and hands it to the sound thread; false, with
  // the reason, when the device cannot open or fails as it starts.
  bool start(std::string& why_not) {
    if (!openStream(why_not)) return false;
    thread_ = std::thread([this] { run(); });
    return true;
  }

  void toneOn(int hertz, TimePoint at) override { edges_.push({ToneEdge::Kind::kOn, at, hertz}); }
  void toneOff(TimePoint at) override { edges_.push({ToneEdge::Kind::kOff, at, 0}); }
  void silence() override { edges_.push({ToneEdge::Kind::kSilenceNow, {}, 0}); }

  std::string lossNotice() const override {
    std::lock_guard<std::mutex> lock(losses_mutex_);
    if (losses_.empty()) return "";
    std::string text = "the sound was lost for part of the run:";
    char span[64];
    for (const Loss& loss : losses_) {
      if (loss.back) {
        std::snprintf(span, sizeof span, " from %.1f s to %.1f s after the start", loss.from,
                      loss.to);
      } else {
        std::snprintf(span, sizeof span, " from %.1f s after the start on", loss.from);
      }
      text += span + (" (" + loss.why + ");");
    }
    text.back() = '.';
    return text;
  }

 private:
  enum class WarmUp { kSettled, kUnderran, kFailed };

  // A stretch of the run without sound, in seconds after the start.
  struct Loss {
    double from = 0;
    double to = 0;
    bool back = false;
    std::string why;
  };

  void run() {
    raiseToRealTime();
    TimePoint last_sound = now();
    while (!edges_.stopping()) {
      if (!stream_) {
        reopenWhenAsked();
        last_sound = now();
        continue;
      }
      if (takeEdges() || generator_.busy()) last_sound = now();
      const AlsaStream::Written written = writePeriod(*stream_);
      if (written == AlsaStream::Written::kLost) {
        lose(stream_->problem());
        continue;
      }
      if (written == AlsaStream::Written::kUnderrun) {
        // The stream broke off and starts again: frames written no longer
        // tell when a frame is heard as they did. The next opening asks
        // for more room.
        clock_.restart();
        size_ = size_.grown();
      }
      observe(*stream_);
      keepQueueAsLearnt();
      if (now() - last_sound > kIdleAfter) stream_.reset();
    }
    if (stream_) {
      // Fade out whatever sounds and let it play out; a device that has
      // just been lost or replaced may never drain, so the wait is for the
      // frames queued, at most a fifth of a second.
      generator_.silenceNow();
      for (int i = 0; i < 4 && writePeriod(*stream_) != AlsaStream::Written::kLost; ++i) {
      }
      const double queued = std::min(double(most_queued_ + stream_->bufferFrames()), 0.2 * rate_);
      std::this_thread::sleep_for(std::chrono::duration<double>(queued / rate_));
      stream_.reset();
    }
  }

  // With no stream: waits for an edge (or, once the device was lost, for
  // the back-off), then opens the stream again. An opening that fails
  // drops the edges that waited for it: they can no longer sound in time.
  void reopenWhenAsked() {
    edges_.waitUntil(lost_ ? std::optional<TimePoint>(now() + backoff_.next()) : std::nullopt);
    // Nothing sounds while closed: a silence needs no stream.
    while (const ToneEdge* edge = edges_.front()) {
      if (edge->kind != ToneEdge::Kind::kSilenceNow) break;
      edges_.pop();
    }
    if (edges_.stopping() || (!lost_ && edges_.front() == nullptr)) return;
    std::string why_not;
    if (openStream(why_not)) {
      if (lost_) endLoss();
      return;
    }
    if (!lost_) beginLoss(why_not);
    while (edges_.front() != nullptr) edges_.pop();
  }

  // Opens a stream, growing its buffer while it underruns as it starts.
  bool openStream(std::string& why_not) {
    while (!edges_.stopping()) {
      const std::vector<int> threads_before = threadIds();
      std::unique_ptr<AlsaStream> stream = AlsaStream::open(size_, why_not);
      if (!stream) return false;
      // The helper threads a sound library starts (a sound server's client
      // thread, say) feed the device as much as this thread does.
      raiseNewThreadsToRealTime(threads_before);
      switch (warmUp(*stream)) {
        case WarmUp::kSettled:
          stream_ = std::move(stream);
          return true;
        case WarmUp::kUnderran:
          size_ = size_.grown();
          break;
        case WarmUp::kFailed:
          why_not = "the ALSA sound device failed as it started";
          return false;
      }
    }
    why_not = "stopped while the sound device opened";
    return false;
  }

  // Streams silence until a fresh stream clock has settled, and fixes the
  // latency from the most the device queued meanwhile.
  WarmUp warmUp(AlsaStream& stream) {
    if (stream.rate() != rate_) {
      rate_ = stream.rate();
      generator_ = ToneGenerator(static_cast<int>(rate_));
    }
    generator_.silenceNow();
    samples_.assign(stream.periodFrames(), 0);
    clock_ = StreamClock(static_cast<int>(rate_));
    stream_first_frame_ = generator_.nextFrame();
    stream_written_ = 0;
    std::int64_t most_queued = 0;
    for (int i = 0; i < kMaxWarmUpPeriods && !clock_.settled() && !edges_.stopping(); ++i) {
      switch (writePeriod(stream)) {
        case AlsaStream::Written::kLost:
          return WarmUp::kFailed;
        case AlsaStream::Written::kUnderrun:
          if (!size_.atLimit()) return WarmUp::kUnderran;
          clock_.restart();
          break;
        case AlsaStream::Written::kDone:
          break;
      }
      most_queued = std::max(most_queued, observe(stream));
    }
    if (!clock_.settled()) return WarmUp::kFailed;
    most_queued_ = most_queued;
    const double seconds = std::chrono::duration<double>(timing_.slack).count() +
                           double(samples_.size() + most_queued) / rate_ +
                           generator_.halfRampFrames() / rate_ + kMarginSeconds;
    placement_.startStream(
        std::chrono::duration_cast<EdgePlacement::Duration>(std::chrono::duration<double>(seconds)),
        timing_.slack);
    return WarmUp::kSettled;
  }

  // Hands the waiting edges to the generator, as many as it has room for;
  // true when there were any.
  bool takeEdges() {
    bool took = false;
    const TimePoint taken_at = now();
    while (const ToneEdge* edge = edges_.front()) {
      switch (edge->kind) {
        case ToneEdge::Kind::kSilenceNow:
          generator_.silenceNow();
          break;
        case ToneEdge::Kind::kOn:
        case ToneEdge::Kind::kOff:
          if (generator_.full()) return took;
          generator_.schedule(placement_.frameFor(edge->at, taken_at, clock_), edge->hertz);
          break;
      }
      edges_.pop();
      took = true;
    }
    return took;
  }

  AlsaStream::Written writePeriod(AlsaStream& stream) {
    generator_.render(samples_);
    const AlsaStream::Written written = stream.write(samples_);
    if (written != AlsaStream::Written::kLost) {
      stream_written_ += static_cast<std::int64_t>(samples_.size());
    }
    return written;
  }

  // The latency was fixed for the frames queued at opening. A sound server
  // may later hold more (it raises its own latency after an underrun, say);
  // writing on into that would render edges too late for their place, so
  // the thread waits instead until the queue is back to what it learnt. The
  // queue is reckoned on the stream clock, not on the latest report: through
  // ALSA's pulse plugin into pipewire-pulse the reports grow by up to 100 ms
  // within seconds while the sound does not, and waiting for those starved
  // the server into holes of one quantum.
  void keepQueueAsLearnt() {
    const double queued = double(stream_first_frame_ + stream_written_) - clock_.frameAt(now());
    const double learnt = static_cast<double>(most_queued_);
    if (queued <= learnt) return;
    std::this_thread::sleep_for(std::chrono::duration<double>((queued - learnt) / rate_));
  }

  // Tells the stream clock which frame is heard now; returns the frames
  // queued, or 0 when the device could not say.
  std::int64_t observe(AlsaStream& stream) {
    const std::optional<AlsaStream::Queued> queued = stream.queued();
    if (!queued) return 0;
    if (queued->at != TimePoint{}) {
      clock_.observe(queued->at, double(stream_first_frame_ + stream_written_ - queued->frames));
    }
    return queued->frames;
  }

  // Takes `why` by value: it is often the stream's own account of its
  // failure, which goes with the stream.
  void lose(std::string why) {
    stream_.reset();
    generator_.silenceNow();
    beginLoss(std::move(why));
  }

  void beginLoss(std::string why) {
    lost_ = true;
    backoff_.reset();
    std::lock_guard<std::mutex> lock(losses_mutex_);
    losses_.push_back({secondsBetween(started_at_, now()), 0, false, std::move(why)});
  }

  void endLoss() {
    lost_ = false;
    std::lock_guard<std::mutex> lock(losses_mutex_);
    losses_.back().to = secondsBetween(started_at_, now());
    losses_.back().back = true;
  }

  const TimePoint started_at_;
  StreamSize size_;
  std::unique_ptr<AlsaStream> stream_;
  unsigned rate_ = 48000;
  ToneGenerator generator_{48000};
  StreamClock clock_{48000};
  EdgePlacement placement_;
  std::vector<std::int16_t> samples_;
  // The generator's frame that the present stream started with, and the
  // frames written to it since.
  std::int64_t stream_first_frame_ = 0;
  std::int64_t stream_written_ = 0;
  std::int64_t most_queued_ = 0;
  bool lost_ = false;
  ReopenBackoff backoff_;

  const SoundTiming timing_;
  EdgeMailbox& edges_;
  std::thread thread_;

  mutable std::mutex losses_mutex_;
  std::vector<Loss> losses_;
};

}  // namespace

std::unique_ptr<Speaker> openAlsaSpeaker(EdgeMailbox& mailbox, SoundTiming timing,
                                         std::string& why_not) {
  auto speaker = std::make_unique<AlsaSpeaker>(mailbox, timing);
  if (!speaker->start(why_not)) return nullptr;
  return speaker;
}

}  // namespace console
