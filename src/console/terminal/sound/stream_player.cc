#include "console/terminal/sound/stream_player.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <utility>

// The sound thread's states (an "edge" is one waiting in the mailbox):
//
//            start() opens the first stream   (none found: keepLooking(),
//                         |                          Lost from the start)
//                         v
//   +---> Opening: silence, a period a step, until the stream clock has a
//   |       line (the first stream: the median of its first reports; every
//   |       later one: two reports that agree, a rough line)
//   |       |  |--underrun, buffer not at its limit--> reopen it larger, Opening
//   |       |  '--write lost, or no settling--> Lost
//   |       '--a line: latency fixed--> Streaming
//   |                                      |  |--write lost, or a second without progress--> Lost
//   |                                      |  |--5 s without a tone--> close, Closed
//   |                                      |  '--held up beyond the look-ahead, or played
//   |                                      |     dry: link set afresh, stays Streaming
//   |                                      |--each step: wait for room, take the edges,
//   |                                      |  write a period
//   |                                      '--a wait of the timeline, the median of
//   |                                         the first reports in: the clock refined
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
// A lag never outlives its cause
// ------------------------------
// Whenever the thread is held up for longer than the timeline's look-ahead
// (a write or a close that hangs in the sound library, an opening that hangs
// for seconds, a program frozen by a signal or a debugger), the edges
// stamped more than the look-ahead before its end can no longer sound in
// time: they are dropped whole (a tone-on with its off, so that no tone sounds in part; a late off
// ends a tone still sounding at once) and counted in the loss that the
// closing notice tells, which runs from the last write that went well. A
// stream that was held up, or that played more than was written (a device
// that ran dry without owning up to it), no longer plays its frames where
// the stream clock says: the clock is linked afresh to the device's report,
// the edges already placed move with it, and a tone left on with nothing to
// end it ends at once. The first burst after it may wait by one constant
// delay, as after an opening, so the next key sounds at the usual delay.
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
// The thread waits for room before it renders a period, so that an edge
// taken after the wait goes into the very next frames the device takes.
// Each edge is placed at the frame heard at (its stamp + latency), where the
// latency, fixed when the stream opens, is what an edge taken as soon as it
// is stamped needs: the frames queued once a period is free, and half a
// ramp. The generator then shapes it to the sample, so no edge is rounded to
// a period. The edges of keys typed ahead reach the thread long before they
// are due (the program runs ahead of the clock); the first edge of a key
// read with nothing waiting, stamped at the present or a little before it,
// and every edge that waited for an opening, come too late for the latency:
// the first of them moves the burst's delay on (EdgePlacement) by as much
// as it is late for the first free frame, so that all of them sound, in
// their rhythm. The delay shrinks back across the next wait of the timeline
// (a kResumed edge), by no more than the wait lasted, so the keys after a
// wait for the user sound at the latency again.
//
// The first stream learns the device over the median of its first reports
// (a buffer too small underruns within them). Every stream opened again on
// the size it learnt plays as soon as two of its delay reports agree (the
// first report of a starting stream is often tens of milliseconds off), on a
// rough line; the median of its first reports refines the line at the first
// wait of the timeline after it is in, where the step is taken up by the
// burst's delay as that wait takes it back, so nothing placed before moves.

namespace console {

namespace {

// Periods of silence streamed at opening, at most, for the stream clock's
// line (32 reports on the first stream, a few on every later one).
constexpr int kMaxWarmUpPeriods = 400;
// Silence for this long closes the stream: longer than any pause inside
// keyed text at the slowest speeds.
constexpr auto kIdleAfter = std::chrono::seconds(5);
// The most finish() waits for the queue to play out.
constexpr double kMostPlayOutSeconds = 0.2;
// An opening that takes longer than this hung (a server that does not
// answer); one through a busy sound server may take half a second, and the
// keys typed meanwhile wait for it to sound in their rhythm.
constexpr auto kHungOpening = std::chrono::seconds(2);

}  // namespace

StreamPlayer::StreamPlayer(SoundStreamOpener open, Clock& clock, EdgeMailbox& edges,
                           SoundTiming timing)
    : open_(std::move(open)),
      clock_(clock),
      edges_(edges),
      timing_(timing),
      started_at_(clock.now()),
      losses_(started_at_),
      scheduler_(edges, losses_, timing) {}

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
  beginLoss(std::move(why_silent), started_at_, true);
  state_ = State::kLost;
  reopening_.foundNothingAt(clock_.now());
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
  scheduler_.dropEdgesThatNeedNoStream();
  const Reopening::Look look = reopening_.look(
      lost_, edges_.front() != nullptr, clock_.now(),
      [this](std::string& why_not) { return openStream(why_not); },
      [this](std::string why) {
        if (!lost_) beginLoss(std::move(why), opening_from_);
        scheduler_.dropWaitingEdges();
        state_ = State::kLost;
      });
  if (look.opened) return std::nullopt;
  return Wait{look.until};
}

bool StreamPlayer::openStream(std::string& why_not) {
  if (state_ != State::kOpening) opening_from_ = clock_.now();
  const TimePoint asked = clock_.now();
  std::unique_ptr<SoundStream> stream = open_(size_, why_not);
  // An opening that hung leaves the edges that came meanwhile stale; one
  // that then succeeds was a loss.
  if (clock_.now() - asked > kHungOpening && scheduler_.heldSince(asked, clock_.now()) && stream &&
      !lost_) {
    beginLoss("the sound device did not answer as it opened", asked);
  }
  if (!stream) return false;
  stream_ = std::move(stream);
  if (stream_->rate() != rate_) {
    rate_ = stream_->rate();
    scheduler_.useRate(rate_);
  }
  beginWarmUp();
  return true;
}

// Silence from the first frame on (a tone cut off by a loss does not fade
// in again), and a stream clock to settle afresh.
void StreamPlayer::beginWarmUp() {
  scheduler_.generator().stopNow();
  samples_.assign(stream_->periodFrames(), 0);
  scheduler_.streamClock() = StreamClock(static_cast<int>(rate_));
  stream_first_frame_ = scheduler_.generator().nextFrame();
  stream_written_ = 0;
  warm_up_periods_ = 0;
  most_queued_ = 0;
  last_report_.reset();
  last_progress_ = clock_.now();
  state_ = State::kOpening;
  publish();
}

// One period of silence while a fresh stream clock settles. A device that
// underruns meanwhile (a sound server that takes a large quantum at a time)
// is opened again with a larger buffer.
StreamPlayer::WarmUp StreamPlayer::warmUpStep(std::string& why_not) {
  // Silence too is kept to what the stream keeps ahead, so that the queue
  // the latency is learnt from is the one it streams with.
  stream_->awaitRoom(samples_.size());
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
      scheduler_.streamClock().restart();
      break;
    case SoundStream::Written::kDone:
      break;
  }
  // Held up while warming up: the reports so far tell nothing of the stream
  // as it goes on.
  if (scheduler_.heldSince(last_progress_, clock_.now())) {
    scheduler_.streamClock().restart();
    if (!lost_) beginLoss("the sound stream stood still", last_progress_);
  }
  last_progress_ = clock_.now();
  most_queued_ = std::max(most_queued_, observe());
  // The first stream learns the device over the whole median, underruns
  // included (a buffer too small shows within it); a stream opened again on
  // the size learnt then plays on the rough line of its first reports.
  if (scheduler_.streamClock().settled() && (streamed_ || !scheduler_.streamClock().learning())) {
    scheduler_.streamClock().refine();
    fixLatency();
    return WarmUp::kSettled;
  }
  if (++warm_up_periods_ >= kMaxWarmUpPeriods) {
    why_not = "the ALSA sound device failed as it started";
    return WarmUp::kFailed;
  }
  return WarmUp::kGoing;
}

// What an edge taken as soon as it is stamped needs, from the most the
// device queued after a write: that less the period the thread waits to be
// free, and half a ramp. An edge late for it moves the burst's delay on.
EdgePlacement::Duration StreamPlayer::promptLatency() const {
  const double frames = std::max(0.0, double(most_queued_) - double(samples_.size())) +
                        scheduler_.generator().halfRampFrames();
  return std::chrono::duration_cast<EdgePlacement::Duration>(
      std::chrono::duration<double>(frames / rate_));
}

void StreamPlayer::fixLatency() {
  scheduler_.startStream(promptLatency());
  streamed_ = true;
  last_sound_ = clock_.now();
  opening_took_ = last_sound_ - opening_from_;
  state_ = State::kStreaming;
  if (lost_) endLoss();
  publish();
}

void StreamPlayer::stream() {
  stream_->awaitRoom(samples_.size());
  // Held up between steps (a frozen program): the link is set afresh
  // before anything more is rendered.
  if (scheduler_.heldSince(last_progress_, clock_.now())) relink(true, std::nullopt);
  if (scheduler_.takeEdges(promptLatency()) || scheduler_.generator().busy())
    last_sound_ = clock_.now();
  const SoundStream::Written written = writePeriod();
  if (written == SoundStream::Written::kLost) {
    lose(stream_->problem());
    return;
  }
  if (written == SoundStream::Written::kUnderrun) {
    // The stream broke off and starts again: frames written no longer tell
    // when a frame is heard as they did. The next opening asks for more
    // room.
    scheduler_.streamClock().restart();
    size_ = size_.grown();
  }
  const std::int64_t queued = observe();
  // The queue is learnt over the reports the clock's median comes from.
  if (scheduler_.streamClock().learning()) most_queued_ = std::max(most_queued_, queued);
  // Held up in the write (a device that took nothing for a while), or
  // played more than was written (one that ran dry without owning up).
  const double written_to = double(stream_first_frame_ + stream_written_);
  const double slack_frames = std::chrono::duration<double>(timing_.slack).count() * rate_;
  if (scheduler_.heldSince(last_progress_, clock_.now())) {
    relink(true, last_report_);
  } else if (scheduler_.streamClock().frameAt(clock_.now()) - written_to > slack_frames) {
    relink(false, last_report_);
  }
  last_progress_ = clock_.now();
  keepQueueAsLearnt();
  if (clock_.now() - last_sound_ > kIdleAfter) close(State::kClosed);
}

// See "A lag never outlives its cause" above. The device's fresh `report`
// says which frame is heard now; without one, the queue is taken to be as
// deep as it was learnt, until the reports that follow settle the line.
// `held`: the stream stood still since the last write that went well.
void StreamPlayer::relink(bool held, std::optional<SoundStream::Queued> report) {
  const TimePoint now = clock_.now();
  const double written_to = double(stream_first_frame_ + stream_written_);
  const double line_before = scheduler_.streamClock().frameAt(now);
  if (report && report->at != TimePoint{}) {
    scheduler_.streamClock().relink(report->at, written_to - double(report->frames));
  } else {
    scheduler_.streamClock().relink(now, written_to - double(most_queued_));
  }
  if (held) losses_.noteBreak(last_progress_, now, "the sound stream stood still");
  scheduler_.moveEdges(scheduler_.streamClock().frameAt(now) - line_before);
  scheduler_.placement().relinked();
  if (held) scheduler_.stopToneLeftOn();
  last_progress_ = now;
  publish();
}

SoundStream::Written StreamPlayer::writePeriod() {
  scheduler_.generator().render(samples_);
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
  const double queued =
      double(stream_first_frame_ + stream_written_) - scheduler_.streamClock().frameAt(now);
  const double learnt = static_cast<double>(most_queued_);
  if (queued <= learnt) return;
  // At most half the look-ahead: a wait that long would itself hold up the
  // stream (a line linked to a report far off the mark).
  const auto wait =
      std::min<TimePoint::duration>(std::chrono::duration_cast<TimePoint::duration>(
                                        std::chrono::duration<double>((queued - learnt) / rate_)),
                                    timing_.look_ahead / 2);
  clock_.sleepUntil(now + wait);
}

// Tells the stream clock which frame is heard now; returns the frames
// queued, or 0 when the device could not say.
std::int64_t StreamPlayer::observe() {
  const std::optional<SoundStream::Queued> queued = stream_->queued();
  last_report_ = queued;
  if (!queued) return 0;
  if (queued->at != TimePoint{}) {
    scheduler_.streamClock().observe(
        queued->at, double(stream_first_frame_ + stream_written_ - queued->frames));
  }
  return queued->frames;
}

void StreamPlayer::finish() {
  if (!stream_) return;
  // Fade out whatever sounds and let it play out; a device that has just
  // been lost or replaced may never drain, so the wait is for the frames
  // queued, at most a fifth of a second.
  scheduler_.generator().silenceNow();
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
  scheduler_.generator().silenceNow();
  // Kept before the stream is closed: closing a stream whose server has
  // stopped answering may hang in the sound library, and the end's notice
  // must still tell of the loss, which began with the last write that went
  // well.
  if (!lost_) beginLoss(std::move(why), last_progress_);
  close(State::kLost);
  scheduler_.heldSince(last_progress_, clock_.now());
  reopening_.lostAt(clock_.now());
}

void StreamPlayer::beginLoss(std::string why, TimePoint since, bool from_start) {
  lost_.store(true, std::memory_order_release);
  reopening_.lossBegan();
  losses_.begin(std::move(why), since, from_start);
}

void StreamPlayer::endLoss() {
  lost_.store(false, std::memory_order_release);
  losses_.end(clock_.now());
}

void StreamPlayer::publish() {
  if (state_ == State::kStreaming) {
    scheduler_.publishStreaming();
  } else {
    // No stream places edges now: the next edge waits for an opening, as
    // long, most likely, as the last one took.
    scheduler_.publishWaiting(opening_took_ - timing_.slack);
  }
}

// While the sound is lost nothing stamped will be heard, so nobody waits
// for it (the end least of all, while the thread may hang closing a stream
// whose server stopped).
std::optional<TimePoint> StreamPlayer::heardAt(TimePoint stamp) const {
  if (lost_.load(std::memory_order_acquire)) return stamp;
  return scheduler_.heardAt(stamp);
}

}  // namespace console
