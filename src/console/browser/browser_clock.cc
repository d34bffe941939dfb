#include "console/browser/browser_clock.h"

#include <emscripten.h>

#include <cmath>

namespace console {

TimePoint BrowserClock::now() {
  std::chrono::duration<double, std::milli> since_origin(emscripten_get_now());
  return TimePoint(std::chrono::duration_cast<TimePoint::duration>(since_origin));
}

// The browser's timers may wake a little early or late; waking early sleeps
// again for the rest, waking late eats into the timeline's look-ahead first
// and then into its slack.
void BrowserClock::sleepUntil(TimePoint deadline) {
  const double wake_ms = pageMilliseconds(deadline);
  for (;;) {
    double remaining_ms = wake_ms - emscripten_get_now();
    if (remaining_ms <= 0) return;
    emscripten_sleep(static_cast<unsigned>(std::ceil(remaining_ms)));
  }
}

double pageMilliseconds(TimePoint at) {
  return std::chrono::duration<double, std::milli>(at.time_since_epoch()).count();
}

}  // namespace console
