#include "console/terminal/sound/futex_event.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <ctime>

namespace console {

void FutexEvent::notify() {
  notifications_.fetch_add(1, std::memory_order_release);
  syscall(SYS_futex, &notifications_, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

bool FutexEvent::waitUntil(TimePoint deadline) { return sleep(&deadline); }

void FutexEvent::wait() { sleep(nullptr); }

// FUTEX_WAIT_BITSET takes an absolute timeout on CLOCK_MONOTONIC, the clock
// behind steady_clock; the kernel sleeps only while the counter still holds
// the value last seen, so a notify() just before the sleep is not lost.
bool FutexEvent::sleep(const TimePoint* deadline) {
  timespec until{};
  if (deadline != nullptr) {
    const auto since_epoch = deadline->time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
    until.tv_sec = static_cast<time_t>(seconds.count());
    until.tv_nsec = static_cast<long>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds).count());
  }
  [[maybe_unused]] const bool other_waiter = waiting_.exchange(true, std::memory_order_relaxed);
  assert(!other_waiter && "a FutexEvent has one waiter");
  bool notified = false;
  while (true) {
    const std::uint32_t now = notifications_.load(std::memory_order_acquire);
    if (now != seen_) {
      seen_ = now;
      notified = true;
      break;
    }
    long result = syscall(SYS_futex, &notifications_, FUTEX_WAIT_BITSET_PRIVATE, now,
                          deadline ? &until : nullptr, nullptr, FUTEX_BITSET_MATCH_ANY);
    if (result != 0 && errno == ETIMEDOUT) break;
  }
  waiting_.store(false, std::memory_order_relaxed);
  return notified;
}

}  // namespace console
