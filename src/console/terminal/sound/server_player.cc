#include "console/terminal/sound/server_player.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

// The stream's life, as the life thread keeps it (an "edge" is one waiting
// in the mailbox):
//
//   start() or an edge: opens a stream (connect, make the stream; the
//        |              server's cycles begin)
//        v
//   Starting: the cycles render silence while they tell when their frames
//        |    are heard; the latency is fixed from them
//        |--no such word within 2 s, or the stream lost--> Lost
//        v
//   Streaming: each cycle takes the edges and renders tone or silence,
//        |     every edge at the frame heard at its stamp plus the latency
//        |--the stream lost (server gone, stream failed)--> Lost
//        |--a cycle missed: the stream asks for a larger quantum
//        |--5 s without a tone: the cycle parks (takes no edges)-->
//        v
//   Idle: the stream inactive or corked; nothing runs, the sink may
//        |  suspend
//        '--an edge: active again, its cycles take the edges at once--> Streaming
//
//   Closed: no stream yet; an edge opens one.
//   Lost: no stream; the loss is noted; waits for 0.25, 0.5, 1, 2, then
//         every 4 s or an edge, then opens; an opening that fails drops the
//         edges that waited and waits again.
//
// In every state the mailbox's stop ends the steps; finish() then fades out
// and lets the last frames play out.
//
// How the sound follows the stamped moments
// -----------------------------------------
// The server says, for every cycle, when the first frame it asks for is
// heard. A StreamClock follows that relation (frame heard at a moment),
// slowly, so that a jittery report never bends the rhythm. An edge taken
// in a cycle goes at the frame heard at its stamp plus the latency: the
// longest lead (from the cycle's moment to its first frame heard) seen
// while the stream started, and half a ramp. The program runs ahead of the
// clock, so every edge but the first of a key read with nothing waiting
// comes long before it is due; that first edge waits up to a cycle for the
// next one and moves the burst's delay on (EdgePlacement) by as much as it
// is late, so that it and the rest sound whole in their rhythm; the next
// wait of the timeline takes the delay back.
//
// A cycle whose first frame is heard elsewhere than the line says (the
// server went on without a late cycle of ours, or the stream was idle, or
// the whole program stood still) links the line afresh. After a hold the
// edges already placed move with it, those now past dropped whole, so that
// no tone sounds in part and no lag outlives its cause; after a jump of the
// sound they move too, unless that would leave out a tone about to begin;
// a guess of reckoned timing bettered (PulseAudio) moves nothing. Where
// they do not move, the burst's delay takes up the step, so that the burst
// keeps its rhythm until the next wait of the timeline. When the server
// asks further ahead than the latency (a larger quantum after a miss), that
// wait takes up the longer latency too.

namespace console {

namespace {

// Silence for this long lets the stream idle: longer than any pause inside
// keyed text at the slowest speeds.
constexpr auto kIdleAfter = std::chrono::seconds(5);
// A stream that has not told when its frames are heard within this long
// does not play (a server that accepted it and went silent).
constexpr auto kMostStarting = std::chrono::seconds(2);
// Cycles that tell when their frames are heard before any edge is taken:
// the first cycles of a stream may come while the graph still settles.
constexpr int kSettlingCycles = 3;
// A cycle whose first frame the line places further off than this, or
// than half a cycle, is a break in the stream: a missed cycle is a whole
// one (5.3 ms at 256 frames), while the reports of a starting or busy
// server jitter by a millisecond or two.
constexpr double kBreakSeconds = 0.004;
// Two reports of a break agree within this.
constexpr double kAgreeingSeconds = 0.001;
// A lead this much beyond the latency is a server that now asks further
// ahead.
constexpr auto kLongerLead = std::chrono::milliseconds(2);
// The most finish() waits for the last frames to play out.
constexpr auto kMostPlayOut = std::chrono::milliseconds(200);

}  // namespace

ServerPlayer::ServerPlayer(ServerStreamOpener open, Clock& clock, EdgeMailbox& edges,
                           SoundTiming timing)
    : open_(std::move(open)),
      clock_(clock),
      edges_(edges),
      timing_(timing),
      started_at_(clock.now()),
      losses_(started_at_),
      scheduler_(edges, losses_, timing) {}

ServerPlayer::~ServerPlayer() { stream_.reset(); }

bool ServerPlayer::start(std::string& why_not) {
  if (!openStream(why_not)) return false;
  while (state_ == State::kStarting && !edges_.stopping()) {
    if (const std::optional<Wait> wait = step()) edges_.waitUntil(wait->until);
  }
  if (state_ == State::kStreaming || state_ == State::kIdle) return true;
  if (state_ == State::kLost) {
    // The reason went into the loss log; the caller tells it instead.
    why_not = stream_problem_;
  } else {
    why_not = "stopped while the sound server's stream opened";
  }
  stream_.reset();
  state_ = State::kClosed;
  return false;
}

void ServerPlayer::keepLooking(std::string why_silent) {
  beginLoss(std::move(why_silent), started_at_, true);
  state_ = State::kLost;
  reopening_.foundNothingAt(clock_.now());
}

std::optional<ServerPlayer::Wait> ServerPlayer::step() {
  switch (state_) {
    case State::kClosed:
    case State::kLost:
      return stepWithoutStream();
    case State::kStarting:
      return stepStarting();
    case State::kStreaming:
      return stepStreaming();
    case State::kIdle:
      return stepIdle();
  }
  return std::nullopt;
}

// With no stream the life thread takes the edges: it waits for one (or,
// once the sound was lost, for the back-off) and opens a stream; while no
// server could answer, a look of the back-off is passed over and a key
// tries only now and then. An opening that fails drops the edges that
// waited: they can no longer sound in time.
std::optional<ServerPlayer::Wait> ServerPlayer::stepWithoutStream() {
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

// Everything render() keeps is set for a fresh stream before the stream
// exists: its cycles may begin before the opener returns.
bool ServerPlayer::openStream(std::string& why_not) {
  const TimePoint asked = clock_.now();
  opening_from_ = asked;
  scheduler_.generator().stopNow();
  settled_.store(false);
  parked_.store(false);
  resumed_.store(false);
  finishing_.store(false);
  cycles_ = 0;
  far_off_before_ = false;
  line_waits_ = false;
  stalled_.store(false);
  last_cycle_at_ = asked;
  last_cycle_rep_.store(asked.time_since_epoch().count(), std::memory_order_relaxed);
  most_lead_ = {};
  silenced_for_finish_ = false;
  stream_ = open_(
      *this, [this] { wakeUp(); }, why_not);
  if (!stream_) return false;
  // Read before the first edge is taken: the first cycles only settle.
  exact_timing_.store(stream_->timingIsExact(), std::memory_order_relaxed);
  scheduler_.useRate(stream_->rate());
  state_ = State::kStarting;
  return true;
}

void ServerPlayer::wakeUp() { edges_.wake(); }

std::optional<ServerPlayer::Wait> ServerPlayer::stepStarting() {
  if (std::string problem = stream_->problem(); !problem.empty()) {
    lose(std::move(problem));
    return std::nullopt;
  }
  if (settled_.load(std::memory_order_acquire)) {
    opening_took_ = clock_.now() - opening_from_;
    state_ = State::kStreaming;
    if (lost_) {
      lost_.store(false, std::memory_order_release);
      losses_.end(clock_.now());
    }
    return std::nullopt;
  }
  const TimePoint deadline = opening_from_ + kMostStarting;
  if (clock_.now() >= deadline) {
    lose("the sound server's stream did not start playing");
    return std::nullopt;
  }
  return Wait{deadline};
}

std::optional<ServerPlayer::Wait> ServerPlayer::stepStreaming() {
  if (std::string problem = stream_->problem(); !problem.empty()) {
    lose(std::move(problem));
    return std::nullopt;
  }
  // Each cycle missed asks once for a larger quantum.
  for (const int missed = missed_cycles_.load(); missed_cycles_seen_ < missed;
       ++missed_cycles_seen_) {
    stream_->missedCycle();
  }
  if (!parked_.load(std::memory_order_acquire)) return watchCycles();
  stream_->setActive(false);
  state_ = State::kIdle;
  return stepIdle();
}

// A stream that plays and has had no cycle for longer than the look-ahead:
// its server stopped answering (stopped, or hung), and nothing stamped
// since is heard. The loss is told, and nobody waits for what is stamped
// meanwhile; the cycle that comes again ends it. Looked at every
// look-ahead while the stream plays.
std::optional<ServerPlayer::Wait> ServerPlayer::watchCycles() {
  const TimePoint now = clock_.now();
  const TimePoint last_cycle{TimePoint::duration(last_cycle_rep_.load(std::memory_order_relaxed))};
  if (!lost_ && now - last_cycle > timing_.look_ahead) {
    beginLoss("the sound server stopped answering", last_cycle);
    stalled_.store(true, std::memory_order_release);
  }
  return Wait{now + timing_.look_ahead};
}

// An edge wakes the idle stream; its cycles take the edges at once.
std::optional<ServerPlayer::Wait> ServerPlayer::stepIdle() {
  if (std::string problem = stream_->problem(); !problem.empty()) {
    lose(std::move(problem));
    return std::nullopt;
  }
  if (!edges_.oldestWaiting()) return Wait{std::nullopt};
  resumed_.store(true, std::memory_order_release);
  stream_->setActive(true);
  parked_.store(false, std::memory_order_release);
  state_ = State::kStreaming;
  return std::nullopt;
}

// Takes `why` by value: it is often the stream's own account of its
// failure, which goes with the stream.
void ServerPlayer::lose(std::string why) {
  stream_problem_ = why;
  // Kept before the stream is closed: closing a stream whose server has
  // stopped answering may hang in the sound library, and the end's notice
  // must still tell of the loss.
  const TimePoint last_cycle{TimePoint::duration(last_cycle_rep_.load(std::memory_order_relaxed))};
  if (!lost_) beginLoss(std::move(why), state_ == State::kStarting ? opening_from_ : last_cycle);
  stream_.reset();
  // The stream broke off: its listener heard the tone stop there.
  scheduler_.generator().stopNow();
  scheduler_.heldSince(last_cycle, clock_.now());
  state_ = State::kLost;
  reopening_.lostAt(clock_.now());
}

void ServerPlayer::beginLoss(std::string why, TimePoint since, bool from_start) {
  lost_.store(true, std::memory_order_release);
  reopening_.lossBegan();
  losses_.begin(std::move(why), since, from_start);
}

void ServerPlayer::finish() {
  if (!stream_) return;
  if (state_ == State::kStreaming && settled_.load()) {
    finishing_.store(true, std::memory_order_release);
    // The fade, then the frames before the listener, then a cycle more.
    const auto lead = std::chrono::nanoseconds(last_lead_ns_.load() + 2 * cycle_ns_.load());
    const auto play_out =
        std::min<TimePoint::duration>(lead + std::chrono::milliseconds(6), kMostPlayOut);
    clock_.sleepUntil(clock_.now() + play_out);
  }
  stream_.reset();
  state_ = State::kClosed;
}

std::optional<TimePoint> ServerPlayer::heardAt(TimePoint stamp) const {
  if (lost_.load(std::memory_order_acquire)) return stamp;
  return scheduler_.heardAt(stamp);
}

EdgePlacement::Duration ServerPlayer::leadOf(TimePoint first_heard, TimePoint now) const {
  return std::chrono::duration_cast<EdgePlacement::Duration>(first_heard - now);
}

void ServerPlayer::render(std::span<std::int16_t> out, TimePoint first_heard) {
  const TimePoint now = clock_.now();
  // Woken from idle: no cycle ran meanwhile, as asked. Otherwise a cycle
  // that comes beyond the look-ahead after the last one was held up (the
  // server, or the whole program, stood still): the edges since are stale.
  const bool resumed = resumed_.exchange(false, std::memory_order_acq_rel);
  const bool held = cycles_ > 0 && !resumed && scheduler_.heldSince(last_cycle_at_, now);
  if (held && settled_.load(std::memory_order_relaxed)) {
    if (stalled_.exchange(false, std::memory_order_acq_rel)) {
      losses_.end(now);
      lost_.store(false, std::memory_order_release);
    } else {
      losses_.noteBreak(last_cycle_at_, now, "the sound server stood still");
    }
  }
  cycle_ns_.store(std::int64_t(1e9 * double(out.size()) / scheduler_.streamClock().rate()),
                  std::memory_order_relaxed);
  last_lead_ns_.store(
      std::chrono::duration_cast<std::chrono::nanoseconds>(first_heard - now).count(),
      std::memory_order_relaxed);
  ++cycles_;
  last_cycle_at_ = now;
  last_cycle_rep_.store(now.time_since_epoch().count(), std::memory_order_relaxed);
  if (!settled_.load(std::memory_order_relaxed)) {
    scheduler_.streamClock().observe(first_heard, double(scheduler_.generator().nextFrame()));
    most_lead_ = std::max(most_lead_, leadOf(first_heard, now));
    if (scheduler_.streamClock().settled() && cycles_ >= kSettlingCycles) settle(now);
    scheduler_.generator().render(out);
    return;
  }
  followServer(first_heard, now, out.size(), resumed, held);
  if (held) scheduler_.stopToneLeftOn();
  if (finishing_.load(std::memory_order_acquire)) {
    if (!silenced_for_finish_) scheduler_.generator().silenceNow();
    silenced_for_finish_ = true;
  } else if (!parked_.load(std::memory_order_acquire)) {
    if (scheduler_.takeEdges(latency_) || scheduler_.generator().busy()) {
      last_sound_ = now;
    } else if (now - last_sound_ > kIdleAfter && !edges_.oldestWaiting()) {
      parked_.store(true, std::memory_order_release);
      wakeUp();
    }
  }
  scheduler_.generator().render(out);
}

// The first cycles have told when their frames are heard: the latency is
// the longest lead they had, and half a ramp.
void ServerPlayer::settle(TimePoint now) {
  latency_ = most_lead_ +
             std::chrono::duration_cast<EdgePlacement::Duration>(std::chrono::duration<double>(
                 scheduler_.generator().halfRampFrames() / scheduler_.streamClock().rate()));
  scheduler_.startStream(latency_);
  scheduler_.publishStreaming();
  last_sound_ = now;
  settled_.store(true, std::memory_order_release);
  wakeUp();
}

// Follows the server's word on when this cycle's first frame is heard. A
// lone report far off the line is a report, not a break: a break that
// nothing explains (as an idle stream woken, or a hold, does) must be
// confirmed by the next cycle, agreeing to a millisecond. A break links the
// line afresh, and the edges placed move with it (those now past dropped
// whole) so that they sound at their moments. Where the server's timing is
// only reckoned, a jump may be a better guess rather than a jump in the
// sound: the line then waits until nothing sounds or is placed, so that
// every tone keeps its length, and the burst's delay takes up the step, so
// that the burst keeps its rhythm until the next wait of the timeline. A
// longer lead is taken up at that wait too.
void ServerPlayer::followServer(TimePoint first_heard, TimePoint now, std::size_t frames,
                                bool resumed, bool held) {
  StreamClock& line = scheduler_.streamClock();
  const double first_frame = double(scheduler_.generator().nextFrame());
  const double off = line.frameAt(first_heard) - first_frame;
  const bool far_off = std::fabs(off) > std::max(kBreakSeconds * line.rate(), double(frames) / 2);
  const bool confirmed =
      resumed || held ||
      (far_off_before_ && std::fabs(off - off_before_) <= kAgreeingSeconds * line.rate());
  far_off_before_ = far_off;
  off_before_ = off;
  followLead(first_heard, now);
  if (!far_off) {
    line_waits_ = false;
    line.observe(first_heard, first_frame);
    return;
  }
  if (!confirmed) return;
  // A cycle the server went on without: the next asks for more room.
  if (!resumed && !held && !line_waits_) {
    missed_cycles_.fetch_add(1, std::memory_order_relaxed);
    wakeUp();
  }
  // A step of exact timing, or after a hold or an idle, is the sound's
  // own: the edges placed move with it. A step of reckoned timing is a
  // guess bettered: it waits until nothing sounds or is placed and goes
  // into the burst's delay, which keeps the burst's rhythm; where nothing
  // holds the next edge to a rhythm, or the step is larger than the
  // look-ahead (more than the waits between keys would soon take back),
  // the line alone moves, and what is placed plays as it was placed.
  const bool sound_moved = held || resumed || exact_timing_.load(std::memory_order_relaxed);
  const bool busy = scheduler_.generator().busy();
  const bool large =
      std::fabs(off) > std::chrono::duration<double>(timing_.look_ahead).count() * line.rate();
  line_waits_ = !sound_moved && !large && busy;
  if (line_waits_) return;
  const double before = line.frameAt(now);
  line.relink(first_heard, first_frame);
  // The edges placed move with the sound, unless that would leave out a
  // tone that was to begin in the stretch the sound lost: it then sounds
  // whole and late, with the burst's delay, as after a guess bettered.
  const double shift = line.frameAt(now) - before;
  const bool keeps_every_tone = held || !scheduler_.generator().moveWouldDrop(shift);
  if (sound_moved && keeps_every_tone) {
    scheduler_.moveEdges(shift);
    scheduler_.placement().relinked();
  } else if (sound_moved || (!large && !scheduler_.placement().awaitsFirstEdge())) {
    scheduler_.placement().relearnt(latency_,
                                    std::chrono::duration_cast<EdgePlacement::Duration>(
                                        std::chrono::duration<double>(off / line.rate())));
  } else {
    scheduler_.placement().relinked();
  }
  scheduler_.publishStreaming();
}

// A server that now asks further ahead than the latency allows for.
void ServerPlayer::followLead(TimePoint first_heard, TimePoint now) {
  const EdgePlacement::Duration lead = leadOf(first_heard, now);
  if (lead <= most_lead_ + kLongerLead) return;
  latency_ += lead - most_lead_;
  most_lead_ = lead;
  scheduler_.latencyChanged(latency_);
}

}  // namespace console
