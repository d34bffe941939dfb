#include "console/terminal/sound/edge_scheduler.h"

#include <algorithm>

namespace console {

void EdgeScheduler::useRate(unsigned rate) {
  if (stream_clock_.rate() == static_cast<int>(rate)) return;
  generator_ = ToneGenerator(static_cast<int>(rate));
  stream_clock_ = StreamClock(static_cast<int>(rate));
}

void EdgeScheduler::startStream(Duration latency) {
  placement_.startStream(latency);
  resumed_at_ = TimePoint::min();
}

bool EdgeScheduler::heldSince(TimePoint since, TimePoint now) {
  if (now - since <= timing_.look_ahead) return false;
  stale_before_ = std::max(stale_before_, now - timing_.look_ahead);
  return true;
}

// Nothing sounds while there is no stream: a silence or a take-back needs
// none, nor an edge that a take-back withdraws, a wait of the timeline
// changes nothing (the next opening starts afresh), and a stale edge would
// not sound in time on any stream.
void EdgeScheduler::dropEdgesThatNeedNoStream() {
  while (const ToneEdge* edge = edges_.front()) {
    const bool needs_no_stream = edge->kind == ToneEdge::Kind::kSilenceNow ||
                                 edge->kind == ToneEdge::Kind::kResumed ||
                                 edge->kind == ToneEdge::Kind::kTakeBack || edges_.withdrawn(*edge);
    if (!needs_no_stream && !takeStale(*edge)) break;
    edges_.pop();
  }
}

// True when `edge` is a tone edge that can no longer sound in time, now
// taken care of: stamped before the thread was last held up (a tone-on is
// dropped with its off; an off, or an on, ends a tone still sounding at
// once, since its moment has passed), or the off of a tone-on so dropped.
bool EdgeScheduler::takeStale(const ToneEdge& edge) {
  if (edge.kind != ToneEdge::Kind::kOn && edge.kind != ToneEdge::Kind::kOff) return false;
  if (edge.kind == ToneEdge::Kind::kOff && dropping_off_) {
    dropping_off_ = false;
    return true;
  }
  dropping_off_ = false;
  if (edge.at >= stale_before_) return false;
  if (generator_.toneLeftOn()) generator_.silenceNow();
  if (edge.kind == ToneEdge::Kind::kOn) {
    dropping_off_ = true;
    losses_.countLeftOut(1);
  }
  return true;
}

void EdgeScheduler::dropWaitingEdges() {
  int tones = 0;
  while (const ToneEdge* edge = edges_.front()) {
    tones += edge->kind == ToneEdge::Kind::kOn;
    edges_.pop();
  }
  losses_.countLeftOut(tones);
}

bool EdgeScheduler::takeEdges(Duration prompt_latency) {
  bool took = false;
  while (const ToneEdge* edge = edges_.front()) {
    switch (edge->kind) {
      case ToneEdge::Kind::kSilenceNow:
        generator_.silenceNow();
        break;
      case ToneEdge::Kind::kResumed: {
        // The timeline stood still from `from`: a tone still on ends there,
        // its stamped end (at once, when that has passed).
        if (generator_.toneLeftOn()) {
          if (generator_.full()) return took;
          generator_.schedule(placement_.frameOf(edge->from, stream_clock_), 0);
        }
        resumed_at_ = edge->at;
        // Nothing placed so far moves: the step of a refined clock is
        // taken up by the burst's delay, which the wait then takes back.
        const std::optional<Duration> later = stream_clock_.refine();
        delay_before_resume_ = delay() + later.value_or(Duration::zero());
        if (later || new_latency_) {
          placement_.relearnt(new_latency_.value_or(prompt_latency),
                              later.value_or(Duration::zero()));
        }
        new_latency_.reset();
        placement_.resumed(edge->from, edge->at);
        edges_.pop();
        publishStreaming();
        continue;
      }
      case ToneEdge::Kind::kTakeBack:
        if (!generator_.takeBack(placement_.frameOf(edge->at, stream_clock_))) {
          losses_.countEndsLeftOut(1);
        }
        break;
      case ToneEdge::Kind::kOn:
      case ToneEdge::Kind::kOff: {
        // Withdrawn by a take-back behind it: never placed.
        if (edges_.withdrawn(*edge)) break;
        if (takeStale(*edge)) break;
        if (generator_.full()) return took;
        const double earliest = double(generator_.nextFrame()) + generator_.halfRampFrames();
        const bool after_silence = edge->kind == ToneEdge::Kind::kOn && !generator_.busy();
        generator_.schedule(placement_.frameFor(edge->at, earliest, after_silence, stream_clock_),
                            edge->hertz);
        break;
      }
    }
    edges_.pop();
    took = true;
  }
  if (took) publishStreaming();
  return took;
}

// A tone still on stops at once unless the edge that ends it waits, still
// to come: its off is long due, or the timeline that would stamp it was
// frozen too.
void EdgeScheduler::stopToneLeftOn() {
  if (!generator_.toneLeftOn()) return;
  if (const ToneEdge* next = edges_.front()) {
    const bool ends = next->kind == ToneEdge::Kind::kOff || next->kind == ToneEdge::Kind::kResumed;
    const TimePoint end = next->kind == ToneEdge::Kind::kResumed ? next->from : next->at;
    if (ends && end >= stale_before_ &&
        placement_.frameOf(end, stream_clock_) > double(generator_.nextFrame())) {
      return;
    }
  }
  generator_.stopNow();
}

void EdgeScheduler::moveEdges(double frames) { losses_.countLeftOut(generator_.moveEdges(frames)); }

void EdgeScheduler::publishStreaming() {
  std::lock_guard<std::mutex> lock(heard_mutex_);
  heard_.delay = delay();
  heard_.resumed_at = resumed_at_;
  heard_.delay_before = delay_before_resume_;
}

void EdgeScheduler::publishWaiting(Duration wait) {
  std::lock_guard<std::mutex> lock(heard_mutex_);
  heard_.delay = placement_.latency() + std::max(Duration::zero(), wait);
  heard_.resumed_at = TimePoint::min();
}

// An edge stamped at or before `stamp` that is still in the mailbox is not
// placed yet: nobody knows when it will sound, so neither when what was
// shown with it should appear.
std::optional<TimePoint> EdgeScheduler::heardAt(TimePoint stamp) const {
  const std::optional<TimePoint> waiting = edges_.oldestWaiting();
  if (waiting && *waiting <= stamp) return std::nullopt;
  std::lock_guard<std::mutex> lock(heard_mutex_);
  return stamp + (stamp < heard_.resumed_at ? heard_.delay_before : heard_.delay);
}

}  // namespace console
