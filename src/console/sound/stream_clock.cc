#include "console/sound/stream_clock.h"

#include <algorithm>

namespace console {

namespace {

double secondsBetween(TimePoint from, TimePoint to) {
  return std::chrono::duration<double>(to - from).count();
}

}  // namespace

// The model is a line of slope sample_rate_ through (base_time_,
// base_frame_); only its offset is corrected. Drift shows as an offset that
// grows slowly, which the follower tracks with a lag of drift times
// kFollowSeconds: a fraction of a millisecond for any real card.
void StreamClock::observe(TimePoint at, double heard_frame) {
  if (base_time_ == TimePoint{}) base_time_ = at;
  if (!settled()) {
    // Settle on the median of the reports. The very first time there is no
    // line to keep meanwhile, so follow the latest report; settling afresh
    // after a break keeps the old line until the median is in, so that the
    // stream does not jitter with every report.
    const double offset = heard_frame - secondsBetween(base_time_, at) * sample_rate_;
    if (!has_line_) base_frame_ = offset;
    offsets_[observations_++] = offset;
    if (settled()) {
      std::nth_element(offsets_.begin(), offsets_.begin() + kSettlingObservations / 2,
                       offsets_.end());
      base_frame_ = offsets_[kSettlingObservations / 2];
      has_line_ = true;
    }
    last_observation_ = at;
    return;
  }
  const double error = heard_frame - frameAt(at);
  const double elapsed = std::max(0.0, secondsBetween(last_observation_, at));
  last_observation_ = at;

  const double limit = kMaxSlewPpm * 1e-6 * elapsed * sample_rate_;
  const double correction = error * std::min(1.0, elapsed / kFollowSeconds);
  base_frame_ += std::clamp(correction, -limit, limit);
}

void StreamClock::relink(TimePoint at, double heard_frame) {
  base_time_ = at;
  base_frame_ = heard_frame;
  last_observation_ = at;
  has_line_ = true;
  restart();
}

double StreamClock::frameAt(TimePoint at) const {
  return base_frame_ + secondsBetween(base_time_, at) * sample_rate_;
}

}  // namespace console
