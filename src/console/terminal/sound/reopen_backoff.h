#pragma once

#include <algorithm>
#include <chrono>

namespace console {

/// How long a sound thread waits before it tries again to open a device
/// that failed: short at first, since a restarting sound server is back
/// within a second, then longer, so that a device that stays away costs
/// next to nothing. A key wakes the thread early in any case.
class ReopenBackoff {
 public:
  using Duration = std::chrono::milliseconds;
  static constexpr Duration kFirst{250};
  static constexpr Duration kLongest{4000};

  /// The wait before the next attempt; each call doubles the one after it.
  Duration next() {
    const Duration wait = wait_;
    wait_ = std::min(wait_ * 2, kLongest);
    return wait;
  }
  /// After a success: the next failure starts from the shortest wait.
  void reset() { wait_ = kFirst; }

 private:
  Duration wait_ = kFirst;
};

}  // namespace console
