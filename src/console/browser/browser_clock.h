#pragma once

#include "console/clock.h"

namespace console {

/// The page's clock: performance.now(), the clock the page maps onto the
/// audio clock for the tone edges. A sleep gives the browser its turn
/// (ASYNCIFY) until the deadline; key presses are taken meanwhile.
class BrowserClock final : public Clock {
 public:
  TimePoint now() override;
  void sleepUntil(TimePoint deadline) override;
};

/// A moment of the page's clock in performance.now() milliseconds.
double pageMilliseconds(TimePoint at);

}  // namespace console
