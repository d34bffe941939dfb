#include "console/timeline.h"

namespace console {

TimePoint Timeline::now() {
  const TimePoint present = clock_.now();
  if (present - last_ > slack_) last_ = present;
  return last_;
}

void Timeline::pause(milliseconds duration) {
  last_ = now() + duration;
  clock_.sleepUntil(last_);
}

}  // namespace console
