#pragma once

#include "console/clock.h"

namespace console {

/// The page's clock: performance.now(), the clock the page maps onto the
/// audio clock for the tone edges. A sleep gives the browser its turn
/// (ASYNCIFY) until `look_ahead` before the deadline; key presses are taken
/// meanwhile. Waking that early lets the program stamp every edge and screen
/// before its moment, however late the browser's timers fire, and the page
/// presents each at its moment.
class BrowserClock final : public Clock {
 public:
  explicit BrowserClock(milliseconds look_ahead) : look_ahead_(look_ahead) {}

  TimePoint now() override;
  void sleepUntil(TimePoint deadline) override;

 private:
  milliseconds look_ahead_;
};

/// A moment of the page's clock in performance.now() milliseconds.
double pageMilliseconds(TimePoint at);

}  // namespace console
