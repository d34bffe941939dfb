/*
 * Keeps one stored moment that now() and moveOn() both write, so even asking for the time can
 * shift it.
 */
#include "console/timeline.h"

namespace console {

TimePoint Timeline::now() {
  const TimePoint present = clock_.now();
  // Being late by exactly the slack still keeps the old moment.
  if (present - last_ > settings_.slack) last_ = present;
  return last_;
}

TimePoint Timeline::moveOn(milliseconds duration) {
  last_ = now() + duration;
  return last_ - settings_.look_ahead;
}

void Timeline::catchUp() { clock_.sleepUntil(now()); }

}  // namespace console
