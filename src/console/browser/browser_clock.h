#pragma once

#include "console/clock.h"

namespace console {

/// The page's clock: performance.now(), the clock the page maps onto the
/// audio clock for the tone edges. A sleep gives the browser its turn
/// (ASYNCIFY) until the deadline; key presses are taken meanwhile. (The
/// timeline asks to wake its look-ahead before each moment, so that every
/// edge and screen is stamped before it is due however late the browser's
/// timers fire, and the page presents each at its moment.)
class BrowserClock final : public Clock {
 public:
  TimePoint now() override;
  void sleepUntil(TimePoint deadline) override;
};

/// A moment of the page's clock in performance.now() milliseconds.
double pageMilliseconds(TimePoint at);

}  // namespace console
