#include "console/terminal/sound/edge_mailbox.h"

#include <cassert>

namespace console {

namespace {

constexpr TimePoint::rep kNoStamp = TimePoint::max().time_since_epoch().count();

}  // namespace

// A silence and a take-back wait on no stamp: they never hold back a
// moment's answer.
bool EdgeMailbox::push(const ToneEdge& edge) {
  const bool silence = edge.kind == ToneEdge::Kind::kSilenceNow;
  const bool take_back = edge.kind == ToneEdge::Kind::kTakeBack;
  bool queued = false;
  if (refusal_.load(std::memory_order_acquire) == 0) {
    const std::size_t n = pushed_.load(std::memory_order_relaxed);
    stamps_[n % kCapacity].store(
        silence || take_back ? kNoStamp : edge.at.time_since_epoch().count(),
        std::memory_order_relaxed);
    if (silence) silences_.fetch_add(1, std::memory_order_release);
    if (take_back) {
      take_back_from_.store(edge.at.time_since_epoch().count(), std::memory_order_relaxed);
      take_backs_.fetch_add(1, std::memory_order_release);
    }
    queued = queue_.push(edge);
    if (queued) {
      pushed_.store(n + 1, std::memory_order_release);
    } else if (silence) {
      silences_.fetch_sub(1, std::memory_order_release);
    } else if (take_back) {
      take_backs_.fetch_sub(1, std::memory_order_release);
    }
  }
  if (!queued) {
    refused_.fetch_add(1, std::memory_order_relaxed);
    refusal_.fetch_or(silence ? kRefusedEdge | kRefusedSilence : kRefusedEdge,
                      std::memory_order_release);
  }
  wake_.notify();
  return queued;
}

void EdgeMailbox::stop() {
  stop_.store(true, std::memory_order_release);
  wake_.notify();
}

const ToneEdge* EdgeMailbox::front() const {
  if (const ToneEdge* edge = queue_.front()) return edge;
  const int refusal = refusal_.load(std::memory_order_acquire);
  if (refusal == 0) return nullptr;
  // Everything queued before the refusal is taken: end the tone there, or
  // silence it when a silence was refused.
  closing_ = (refusal & kRefusedSilence) != 0 ? ToneEdge{ToneEdge::Kind::kSilenceNow, {}, 0}
                                              : ToneEdge{ToneEdge::Kind::kOff, last_taken_, 0};
  closing_refusal_ = refusal;
  return &closing_;
}

void EdgeMailbox::pop() {
  if (const ToneEdge* edge = queue_.front()) {
    if (edge->kind == ToneEdge::Kind::kSilenceNow) {
      silences_.fetch_sub(1, std::memory_order_release);
    } else if (edge->kind == ToneEdge::Kind::kTakeBack) {
      take_backs_.fetch_sub(1, std::memory_order_release);
    } else {
      last_taken_ = edge->at;
    }
    queue_.pop();
    popped_.fetch_add(1, std::memory_order_release);
    return;
  }
  assert(closing_refusal_ != 0 && "pop() on an empty EdgeMailbox");
  // A refusal that grew meanwhile (a silence refused after the closing
  // edge was made) stays, and closes again with the next front().
  int expected = closing_refusal_;
  refusal_.compare_exchange_strong(expected, 0, std::memory_order_acq_rel);
  closing_refusal_ = 0;
}

bool EdgeMailbox::silenceWaiting() const {
  return silences_.load(std::memory_order_acquire) > 0 ||
         (refusal_.load(std::memory_order_acquire) & kRefusedSilence) != 0;
}

std::optional<TimePoint> EdgeMailbox::takeBackWaiting() const {
  if (take_backs_.load(std::memory_order_acquire) == 0) return std::nullopt;
  return TimePoint(TimePoint::duration(take_back_from_.load(std::memory_order_relaxed)));
}

bool EdgeMailbox::withdrawn(const ToneEdge& edge) const {
  if (edge.kind == ToneEdge::Kind::kTakeBack) return false;
  const std::optional<TimePoint> from = takeBackWaiting();
  return from && edge.at >= *from;
}

bool EdgeMailbox::waitUntil(std::optional<TimePoint> deadline) {
  if (deadline) return wake_.waitUntil(*deadline);
  wake_.wait();
  return true;
}

// The slot of the oldest waiting edge is not reused while it waits (the
// queue holds one less than its slots), so its stamp is the one read as
// long as the count of taken edges is the same before and after.
std::optional<TimePoint> EdgeMailbox::oldestWaiting() const {
  while (true) {
    const std::size_t taken = popped_.load(std::memory_order_acquire);
    // The consumer may take an edge before the producer has counted it as
    // pushed: then everything counted is taken too.
    if (taken >= pushed_.load(std::memory_order_acquire)) return std::nullopt;
    const TimePoint::rep stamp = stamps_[taken % kCapacity].load(std::memory_order_relaxed);
    if (popped_.load(std::memory_order_acquire) != taken) continue;
    if (stamp == kNoStamp) return std::nullopt;
    return TimePoint(TimePoint::duration(stamp));
  }
}

}  // namespace console
