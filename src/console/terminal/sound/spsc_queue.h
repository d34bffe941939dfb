#pragma once

#include <array>
#include <atomic>
#include <cassert>
#include <cstddef>
#include <new>

namespace console {

/// A fixed-size queue from exactly one producer thread to exactly one
/// consumer thread, without locks or allocation: neither side ever waits for
/// the other, so a real-time sound thread can take from it while the main
/// thread adds. Holds up to N - 1 items.
template <typename T, std::size_t N>
class SpscQueue {
 public:
  /// Producer: adds `item`; false (and nothing added) when full.
  bool push(const T& item) {
    const std::size_t tail = tail_.load(std::memory_order_relaxed);
    const std::size_t next = (tail + 1) % N;
    if (next == head_.load(std::memory_order_acquire)) return false;
    items_[tail] = item;
    tail_.store(next, std::memory_order_release);
    return true;
  }

  /// Consumer: the oldest item, or nullptr when empty. Valid until pop().
  const T* front() const {
    const std::size_t head = head_.load(std::memory_order_relaxed);
    if (head == tail_.load(std::memory_order_acquire)) return nullptr;
    return &items_[head];
  }

  /// Consumer: removes the oldest item, which must exist.
  void pop() {
    assert(front() != nullptr && "pop() on an empty SpscQueue");
    head_.store((head_.load(std::memory_order_relaxed) + 1) % N, std::memory_order_release);
  }

 private:
  std::array<T, N> items_{};
  alignas(64) std::atomic<std::size_t> head_{0};
  alignas(64) std::atomic<std::size_t> tail_{0};
};

}  // namespace console
