#include <cerrno>
#include <ctime>

#include "console/clock.h"

namespace console {

TimePoint SteadyClock::now() { return std::chrono::steady_clock::now(); }

// clock_nanosleep with an absolute deadline on CLOCK_MONOTONIC (the clock
// behind steady_clock on Linux): signals that interrupt it cannot stretch or
// shorten the pause, and no drift accumulates over a code.
void SteadyClock::sleepUntil(TimePoint deadline) {
  auto since_epoch = deadline.time_since_epoch();
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(seconds.count());
  ts.tv_nsec = static_cast<long>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds).count());
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

}  // namespace console
