#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <optional>

#include "console/clock.h"
#include "console/terminal/sound/futex_event.h"
#include "console/terminal/sound/spsc_queue.h"
#include "console/terminal/sound/tone_edge.h"

namespace console {

/// The one road tone edges take from the program's main thread to a speaker
/// that plays them on a thread of its own: a lock-free queue, the event that
/// wakes that thread, and the request to stop. BackgroundSpeaker owns it and
/// hands it to the speaker it chooses, so that an edge is queued once.
///
/// One producer (the main thread: push, stop) and one consumer (the sound
/// thread: front, pop, waits); oldestWaiting() may be asked from any thread.
///
/// When full, an edge is refused rather than waited for: the main thread
/// must never hang on the sound. A refusal is counted (refused()), and every
/// edge after it is refused too until the consumer has taken the rest, which
/// then finds one last edge that ends the tone, so that no refused tone-off
/// leaves a tone sounding. A silence that finds no room still silences.
class EdgeMailbox {
 public:
  /// Room for every edge that can wait at once with room to spare: edges
  /// come at most one a dot (150 ms) apart, so the queue holds two and a
  /// half minutes of keying, where a device's opening takes under a second
  /// and the main thread runs ahead of the clock by a quarter of one.
  static constexpr std::size_t kCapacity = 1024;

  // The producer.

  /// Queues `edge` and wakes the consumer; false when it was refused.
  bool push(const ToneEdge& edge);
  /// Asks the consumer to stop once it has taken what is queued.
  void stop();

  // The consumer.

  /// The oldest edge not yet taken, or nullptr. Valid until pop().
  const ToneEdge* front() const;
  /// Removes the edge front() returned, which must exist.
  void pop();
  /// True once a silence waits: the edges queued before it are to be
  /// dropped, since the silence cancels them.
  bool silenceWaiting() const;
  /// While a take-back waits (a kTakeBack edge), the moment it withdraws
  /// from: the edges queued before it stamped at or after that moment are
  /// to be dropped. With more than one waiting, the last one's.
  std::optional<TimePoint> takeBackWaiting() const;
  /// True when a waiting take-back withdraws `edge`: any edge but a
  /// take-back, stamped at or after the take-back's moment.
  bool withdrawn(const ToneEdge& edge) const;
  /// True once stop() was called.
  bool stopping() const { return stop_.load(std::memory_order_acquire); }
  /// Sleeps until an edge is pushed or stop() is called, or until
  /// `deadline` when given; true when woken.
  bool waitUntil(std::optional<TimePoint> deadline);
  /// Wakes the consumer's wait without an edge, from any thread: the
  /// stream it plays on has something to say (its state changed).
  void wake() { wake_.notify(); }

  // Any thread.

  /// The stamp of the oldest edge still waiting to be taken, if any.
  std::optional<TimePoint> oldestWaiting() const;
  /// Edges refused for want of room since the start.
  int refused() const { return refused_.load(std::memory_order_relaxed); }

 private:
  // The queue's slots, with each slot's stamp where any thread may read it.
  SpscQueue<ToneEdge, kCapacity> queue_;
  std::array<std::atomic<TimePoint::rep>, kCapacity> stamps_{};
  std::atomic<std::size_t> pushed_{0};
  std::atomic<std::size_t> popped_{0};

  FutexEvent wake_;
  std::atomic<bool> stop_{false};
  // Silences queued and not yet taken; take-backs queued and not yet taken,
  // and the moment of the last one pushed.
  std::atomic<int> silences_{0};
  std::atomic<int> take_backs_{0};
  std::atomic<TimePoint::rep> take_back_from_{0};
  std::atomic<int> refused_{0};
  // What was refused since the consumer last took a closing edge: the
  // producer adds to it, the consumer clears it.
  static constexpr int kRefusedEdge = 1;
  static constexpr int kRefusedSilence = 2;
  std::atomic<int> refusal_{0};
  // The consumer's own: the stamp of the last edge taken, and the edge
  // that closes a refusal, with the refusal it closes.
  TimePoint last_taken_{};
  mutable ToneEdge closing_{};
  mutable int closing_refusal_ = 0;
};

}  // namespace console
