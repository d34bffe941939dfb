#pragma once

#include <atomic>
#include <cstdint>

#include "console/clock.h"

namespace console {

/// Wakes a sleeping thread from another one, without locks: notify() from
/// any thread; waitUntil() sleeps until a notify() that came after the
/// previous wait, or until an absolute moment on the monotonic clock, to
/// the precision of the kernel's timers (a futex with an absolute timeout;
/// std::counting_semaphore's timed waits overshoot by milliseconds).
///
/// One waiter: only one thread ever waits on an event (it alone keeps the
/// count of notifications seen), while any number may notify. Every build
/// asserts that no two waits overlap (the asserts stay on in every build
/// type: see CMakeLists.txt).
class FutexEvent {
 public:
  void notify();
  /// Returns true when woken by notify(), false at the deadline.
  bool waitUntil(TimePoint deadline);
  /// Sleeps until notify().
  void wait();

 private:
  bool sleep(const TimePoint* deadline);

  std::atomic<std::uint32_t> notifications_{0};
  std::uint32_t seen_ = 0;            // the waiter's own
  std::atomic<bool> waiting_{false};  // checks the one-waiter rule
};

}  // namespace console
