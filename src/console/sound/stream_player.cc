#include "console/sound/stream_player.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cstdio>
#include <utility>

// The sound thread's states (an "edge" is one waiting in the mailbox):
//
//            start() opens the first stream   (none found: keepLooking(),
//                         |                          Lost from the start)
//                         v
//   +---> Opening: silence, a period a step, until the stream clock settles
//   |       |  |--underrun, buffer not at its limit--> reopen it larger, Opening
//   |       |  '--write lost, or no settling--> Lost
//   |       '--settled: latency fixed--> Streaming
//   |                                      |  |--write lost, or a second without progress--> Lost
//   |                                      |  '--5 s without a tone--> close, Closed
//   |                                      '--each step: take the edges, write a period
//   |--an edge, the stream opens----------- Closed: no stream; waits for an edge
//   |                                       Lost: no stream; the loss is noted; waits
//   '--back-off over or an edge, opens----- for 0.25, 0.5, 1, 2, then every 4 s or an
//                                           edge; an opening that fails drops the
//                                           edges that waited and waits again
//
// In every state the mailbox's stop ends the steps; finish() then fades out
// and lets the queue play out. Edges wait in the mailbox while there is no
// stream to place them on, and while it warms up.
//
// How the sound follows the stamped moments
// -----------------------------------------
// While it streams, the thread writes one period at a time, rendering each
// from the tone generator just before writing it, silence between tones, so
// that the stream never starts or stops under a tone. After each write it
// asks the device how many frames are still queued before the listener:
// frames written minus frames queued is the frame being heard at that
// moment. A StreamClock follows that relation slowly, so the device's clock
// may drift from the monotonic clock over hours without a jump.
//
// Each edge is placed at the frame heard at (its stamp + latency), where the
// latency is fixed when the stream opens: long enough that an edge stamped
// up to the timeline's slack in the past, picked up a period late, still
// lies beyond the frames already written, with half a ramp to spare. The
// generator then shapes it to the sample, so no edge is rounded to a period.
// Every opening ends with edges stamped while the stream was not there: the
// first burst after it plays later by a constant delay (EdgePlacement), so
// that all of them sound in their rhythm. The delay shrinks back across the
// next wait of the timeline (a kResumed edge), by no more than the wait
// lasted, so the keys after a wait for the user sound at the latency again.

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
// The most finish() waits for the queue to play out.
constexpr double kMostPlayOutSeconds = 0.2;

double secondsBetween(TimePoint from, TimePoint to) {
  return std::chrono::duration<double>(to - from).count();
}

}  // namespace

StreamPlayer::StreamPlayer(SoundStreamOpener open, Clock& clock, EdgeMailbox& edges,
                           SoundTiming timing)
    : open_(std::move(open)),
      clock_(clock),
      edges_(edges),
      timing_(timing),
      started_at_(clock.now()) {}

bool StreamPlayer::start(std::string& why_not) {
  if (!openStream(why_not)) return false;
  while (state_ == State::kOpening && !edges_.stopping()) {
    switch (warmUpStep(why_not)) {
      case WarmUp::kGoing:
        break;
      case WarmUp::kSettled:
        return true;
      case WarmUp::kFailed:
        stream_.reset();
        state_ = State::kClosed;
        return false;
    }
  }
  if (state_ == State::kStreaming) return true;
  why_not = "stopped while the sound device opened";
  return false;
}

// The start found no device: a loss from the first moment, which the
// steps end as after any other.
void StreamPlayer::keepLooking(std::string why_silent) {
  beginLoss(std::move(why_silent));
  {
    std::lock_guard<std::mutex> lock(losses_mutex_);
    losses_.back().from = 0;
    losses_.back().from_start = true;
  }
  state_ = State::kLost;
  failed_at_ = clock_.now();
  retry_at_ = clock_.now() + backoff_.next();
  publish();
}

std::optional<StreamPlayer::Wait> StreamPlayer::step() {
  switch (state_) {
    case State::kClosed:
    case State::kLost:
      return stepWithoutStream();
    case State::kOpening: {
      std::string why_not;
      if (warmUpStep(why_not) == WarmUp::kFailed) lose(std::move(why_not));
      return std::nullopt;
    }
    case State::kStreaming:
      stream();
      return std::nullopt;
  }
  return std::nullopt;
}

// With no stream: waits for an edge (or, once the device was lost, for the
// back-off), then opens the stream again; while nothing could answer, a
// look of the back-off is passed over and a key tries only now and then.
// An opening that fails drops the edges that waited for it: they can no
// longer sound in time.
std::optional<StreamPlayer::Wait> StreamPlayer::stepWithoutStream() {
  dropLeadingSilences();
  const bool edge_waits = edges_.front() != nullptr;
  if (!lost_ && !edge_waits) return Wait{std::nullopt};
  if (lost_ && !edge_waits && clock_.now() < retry_at_) return Wait{retry_at_};
  const TimePoint now = clock_.now();
  bool tries = !something_may_answer_ || something_may_answer_();
  // Where nothing could answer, a key still tries, but once the device is
  // lost no oftener than the longest wait of the back-off: a failed
  // opening may cost tens of ms.
  if (!tries && edge_waits) {
    tries = !lost_ || !failed_at_ || *failed_at_ + ReopenBackoff::kLongest <= now;
  }
  std::string why_not;
  if (tries && openStream(why_not)) return std::nullopt;
  if (tries) failed_at_ = now;
  if (!lost_) beginLoss(why_not);
  while (edges_.front() != nullptr) edges_.pop();
  // A key passed over leaves the back-off as it was.
  if (tries || !edge_waits) retry_at_ = now + backoff_.next();
  state_ = State::kLost;
  return Wait{retry_at_};
}

// Nothing sounds while there is no stream: a silence needs none, and a
// wait of the timeline changes nothing (the next opening starts afresh).
void StreamPlayer::dropLeadingSilences() {
  while (const ToneEdge* edge = edges_.front()) {
    if (edge->kind != ToneEdge::Kind::kSilenceNow && edge->kind != ToneEdge::Kind::kResumed) break;
    edges_.pop();
  }
}

bool StreamPlayer::openStream(std::string& why_not) {
  if (state_ != State::kOpening) opening_from_ = clock_.now();
  std::unique_ptr<SoundStream> stream = open_(size_, why_not);
  if (!stream) return false;
  stream_ = std::move(stream);
  if (stream_->rate() != rate_) {
    rate_ = stream_->rate();
    generator_ = ToneGenerator(static_cast<int>(rate_));
  }
  beginWarmUp();
  return true;
}

// Silence from the next frame on, and a stream clock to settle afresh.
void StreamPlayer::beginWarmUp() {
  generator_.silenceNow();
  samples_.assign(stream_->periodFrames(), 0);
  stream_clock_ = StreamClock(static_cast<int>(rate_));
  stream_first_frame_ = generator_.nextFrame();
  stream_written_ = 0;
  warm_up_periods_ = 0;
  most_queued_ = 0;
  state_ = State::kOpening;
  publish();
}

// One period of silence while a fresh stream clock settles. A device that
// underruns meanwhile (a sound server that takes a large quantum at a time)
// is opened again with a larger buffer.
StreamPlayer::WarmUp StreamPlayer::warmUpStep(std::string& why_not) {
  switch (writePeriod()) {
    case SoundStream::Written::kLost:
      why_not = "the ALSA sound device failed as it started";
      return WarmUp::kFailed;
    case SoundStream::Written::kUnderrun:
      if (!size_.atLimit()) {
        size_ = size_.grown();
        stream_.reset();
        return openStream(why_not) ? WarmUp::kGoing : WarmUp::kFailed;
      }
      stream_clock_.restart();
      break;
    case SoundStream::Written::kDone:
      break;
  }
  most_queued_ = std::max(most_queued_, observe());
  if (stream_clock_.settled()) {
    fixLatency();
    return WarmUp::kSettled;
  }
  if (++warm_up_periods_ >= kMaxWarmUpPeriods) {
    why_not = "the ALSA sound device failed as it started";
    return WarmUp::kFailed;
  }
  return WarmUp::kGoing;
}

// The latency, from the most the device queued while warming up.
void StreamPlayer::fixLatency() {
  const double seconds = std::chrono::duration<double>(timing_.slack).count() +
                         double(samples_.size() + most_queued_) / rate_ +
                         generator_.halfRampFrames() / rate_ + kMarginSeconds;
  const auto latency =
      std::chrono::duration_cast<EdgePlacement::Duration>(std::chrono::duration<double>(seconds));
  assert(timing_.slack <= latency && "an edge late by the slack must still sound on time");
  placement_.startStream(latency, timing_.slack);
  resumed_at_ = TimePoint::min();
  last_sound_ = clock_.now();
  opening_took_ = last_sound_ - opening_from_;
  state_ = State::kStreaming;
  if (lost_) endLoss();
  publish();
}

void StreamPlayer::stream() {
  if (takeEdges() || generator_.busy()) last_sound_ = clock_.now();
  const SoundStream::Written written = writePeriod();
  if (written == SoundStream::Written::kLost) {
    lose(stream_->problem());
    return;
  }
  if (written == SoundStream::Written::kUnderrun) {
    // The stream broke off and starts again: frames written no longer tell
    // when a frame is heard as they did. The next opening asks for more
    // room.
    stream_clock_.restart();
    size_ = size_.grown();
  }
  observe();
  keepQueueAsLearnt();
  if (clock_.now() - last_sound_ > kIdleAfter) close(State::kClosed);
}

// Hands the waiting edges to the generator, as many as it has room for;
// true when there were any.
bool StreamPlayer::takeEdges() {
  bool took = false;
  const TimePoint taken_at = clock_.now();
  while (const ToneEdge* edge = edges_.front()) {
    switch (edge->kind) {
      case ToneEdge::Kind::kSilenceNow:
        generator_.silenceNow();
        break;
      case ToneEdge::Kind::kResumed:
        resumed_at_ = edge->at;
        delay_before_resume_ = delay();
        placement_.resumed(edge->from, edge->at);
        edges_.pop();
        publish();
        continue;
      case ToneEdge::Kind::kOn:
      case ToneEdge::Kind::kOff:
        if (generator_.full()) return took;
        generator_.schedule(placement_.frameFor(edge->at, taken_at, stream_clock_), edge->hertz);
        break;
    }
    edges_.pop();
    took = true;
  }
  if (took) publish();
  return took;
}

SoundStream::Written StreamPlayer::writePeriod() {
  generator_.render(samples_);
  const SoundStream::Written written = stream_->write(samples_);
  if (written != SoundStream::Written::kLost) {
    stream_written_ += static_cast<std::int64_t>(samples_.size());
  }
  return written;
}

// The latency was fixed for the frames queued at opening. A sound server
// may later hold more (it raises its own latency after an underrun, say);
// writing on into that would render edges too late for their place, so the
// thread waits instead until the queue is back to what it learnt. The queue
// is reckoned on the stream clock, not on the latest report: through ALSA's
// pulse plugin into pipewire-pulse the reports grow by up to 100 ms within
// seconds while the sound does not, and waiting for those starved the
// server into holes of one quantum.
void StreamPlayer::keepQueueAsLearnt() {
  const TimePoint now = clock_.now();
  const double queued = double(stream_first_frame_ + stream_written_) - stream_clock_.frameAt(now);
  const double learnt = static_cast<double>(most_queued_);
  if (queued <= learnt) return;
  clock_.sleepUntil(now + std::chrono::duration_cast<TimePoint::duration>(
                              std::chrono::duration<double>((queued - learnt) / rate_)));
}

// Tells the stream clock which frame is heard now; returns the frames
// queued, or 0 when the device could not say.
std::int64_t StreamPlayer::observe() {
  const std::optional<SoundStream::Queued> queued = stream_->queued();
  if (!queued) return 0;
  if (queued->at != TimePoint{}) {
    stream_clock_.observe(queued->at,
                          double(stream_first_frame_ + stream_written_ - queued->frames));
  }
  return queued->frames;
}

void StreamPlayer::finish() {
  if (!stream_) return;
  // Fade out whatever sounds and let it play out; a device that has just
  // been lost or replaced may never drain, so the wait is for the frames
  // queued, at most a fifth of a second.
  generator_.silenceNow();
  for (int i = 0; i < 4 && writePeriod() != SoundStream::Written::kLost; ++i) {
  }
  const double queued =
      std::min(double(most_queued_ + stream_->bufferFrames()), kMostPlayOutSeconds * rate_);
  clock_.sleepUntil(clock_.now() + std::chrono::duration_cast<TimePoint::duration>(
                                       std::chrono::duration<double>(queued / rate_)));
  close(State::kClosed);
}

void StreamPlayer::close(State next) {
  stream_.reset();
  state_ = next;
  publish();
}

// Takes `why` by value: it is often the stream's own account of its
// failure, which goes with the stream.
void StreamPlayer::lose(std::string why) {
  generator_.silenceNow();
  // Kept before the stream is closed: closing a stream whose server has
  // stopped answering may hang in the sound library, and the end's notice
  // must still tell of the loss.
  if (!lost_) beginLoss(std::move(why));
  close(State::kLost);
  retry_at_ = clock_.now() + backoff_.next();
}

void StreamPlayer::beginLoss(std::string why) {
  lost_ = true;
  backoff_.reset();
  std::lock_guard<std::mutex> lock(losses_mutex_);
  losses_.push_back({secondsBetween(started_at_, clock_.now()), 0, false, std::move(why)});
}

void StreamPlayer::endLoss() {
  lost_ = false;
  std::lock_guard<std::mutex> lock(losses_mutex_);
  losses_.back().to = secondsBetween(started_at_, clock_.now());
  losses_.back().back = true;
}

EdgePlacement::Duration StreamPlayer::delay() const {
  return placement_.latency() + placement_.burstDelay();
}

void StreamPlayer::publish() {
  std::lock_guard<std::mutex> lock(heard_mutex_);
  if (state_ == State::kStreaming) {
    heard_.delay = delay();
    heard_.resumed_at = resumed_at_;
    heard_.delay_before = delay_before_resume_;
  } else {
    // No stream places edges now: the next edge waits for an opening, as
    // long, most likely, as the last one took.
    const auto waited = opening_took_ - timing_.slack;
    heard_.delay = placement_.latency() + std::max(EdgePlacement::Duration::zero(), waited);
    heard_.resumed_at = TimePoint::min();
  }
}

// An edge stamped at or before `stamp` that is still in the mailbox is not
// placed yet: nobody knows when it will sound, so neither when what was
// shown with it should appear.
std::optional<TimePoint> StreamPlayer::heardAt(TimePoint stamp) const {
  const std::optional<TimePoint> waiting = edges_.oldestWaiting();
  if (waiting && *waiting <= stamp) return std::nullopt;
  std::lock_guard<std::mutex> lock(heard_mutex_);
  return stamp + (stamp < heard_.resumed_at ? heard_.delay_before : heard_.delay);
}

std::string StreamPlayer::lossNotice() const {
  std::lock_guard<std::mutex> lock(losses_mutex_);
  if (losses_.empty()) return "";
  const Loss& first = losses_.front();
  if (first.from_start && !first.back) return "no sound: " + first.why + ".";
  std::string text = "the sound was lost for part of the run:";
  char span[64];
  for (const Loss& loss : losses_) {
    if (loss.from_start) continue;
    if (loss.back) {
      std::snprintf(span, sizeof span, " from %.1f s to %.1f s after the start", loss.from,
                    loss.to);
    } else {
      std::snprintf(span, sizeof span, " from %.1f s after the start on", loss.from);
    }
    text += span + (" (" + loss.why + ");");
  }
  text.back() = '.';
  if (!first.from_start) return text;
  std::snprintf(span, sizeof span, "no sound until %.1f s after the start (", first.to);
  const std::string silent_start = span + first.why + "), when the sound device first answered.";
  return losses_.size() == 1 ? silent_start : silent_start + " T" + text.substr(1);
}

}  // namespace console
