#pragma once

#include <chrono>

namespace console {

/// Monotonic time as every part of the program measures it. Real runs use
/// std::chrono::steady_clock; tests use a virtual clock that only moves when
/// someone sleeps on it.
using TimePoint = std::chrono::steady_clock::time_point;
using std::chrono::milliseconds;

/// The seconds from `from` to `to`, negative when `to` is earlier.
inline double secondsBetween(TimePoint from, TimePoint to) {
  return std::chrono::duration<double>(to - from).count();
}

/// The program's clock: reads the time and blocks until a deadline. Keys do
/// not shorten a sleep.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimePoint now() = 0;
  virtual void sleepUntil(TimePoint deadline) = 0;
};

/// The real monotonic clock.
class SteadyClock final : public Clock {
 public:
  TimePoint now() override;
  void sleepUntil(TimePoint deadline) override;
};

}  // namespace console
