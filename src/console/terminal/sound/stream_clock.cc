#include "console/terminal/sound/stream_clock.h"

#include <algorithm>
#include <cmath>

namespace console {

// The model is a line of slope sample_rate_ through (base_time_,
// base_frame_); only its offset is corrected. Drift shows as an offset that
// grows slowly, which the follower tracks with a lag of drift times
// kFollowSeconds: a fraction of a millisecond for any real card.
void StreamClock::observe(TimePoint at, double heard_frame) {
  if (base_time_ == TimePoint{}) base_time_ = at;
  if (!learning()) {
    follow(at, heard_frame);
    return;
  }
  const double offset = heard_frame - secondsBetween(base_time_, at) * sample_rate_;
  offsets_[observations_++] = offset;
  last_observation_ = at;
  // While the median comes in, a rough line, or the line from before a
  // break, stays as it is.
  if (learning()) {
    if (!has_line_) {
      // A fresh clock follows the latest report until two in a row agree,
      // and starts on their middle.
      base_frame_ = offset;
      const double before = observations_ >= 2 ? offsets_[observations_ - 2] : 0;
      if (observations_ >= 2 && std::fabs(offset - before) <= kAgreeingSeconds * sample_rate_) {
        base_frame_ = (offset + before) / 2;
        has_line_ = true;
        rough_ = true;
      }
    }
    return;
  }
  std::nth_element(offsets_.begin(), offsets_.begin() + kSettlingObservations / 2, offsets_.end());
  const double median = offsets_[kSettlingObservations / 2];
  if (rough_) {
    // Kept for refine(): a step now would move edges already placed.
    refined_frame_ = median;
    has_refinement_ = true;
  } else {
    base_frame_ = median;
    has_line_ = true;
  }
}

void StreamClock::follow(TimePoint at, double heard_frame) {
  const double elapsed = std::max(0.0, secondsBetween(last_observation_, at));
  last_observation_ = at;
  const double limit = kMaxSlewPpm * 1e-6 * elapsed * sample_rate_;
  const double reported = heard_frame - secondsBetween(base_time_, at) * sample_rate_;
  // While a refinement waits, the median's line is followed and the rough
  // line moves with it: it keeps its offset until refine(), drift aside.
  double& line = has_refinement_ ? refined_frame_ : base_frame_;
  const double correction =
      std::clamp((reported - line) * std::min(1.0, elapsed / kFollowSeconds), -limit, limit);
  line += correction;
  if (has_refinement_) base_frame_ += correction;
}

std::optional<TimePoint::duration> StreamClock::refine() {
  if (!has_refinement_) return std::nullopt;
  has_refinement_ = false;
  rough_ = false;
  // A line that now says fewer frames are heard at a moment hears each one
  // later.
  const double later_frames = base_frame_ - refined_frame_;
  base_frame_ = refined_frame_;
  return std::chrono::duration_cast<TimePoint::duration>(
      std::chrono::duration<double>(later_frames / sample_rate_));
}

void StreamClock::relink(TimePoint at, double heard_frame) {
  base_time_ = at;
  base_frame_ = heard_frame;
  last_observation_ = at;
  has_line_ = true;
  restart();
  rough_ = true;
}

double StreamClock::frameAt(TimePoint at) const {
  return base_frame_ + secondsBetween(base_time_, at) * sample_rate_;
}

}  // namespace console
