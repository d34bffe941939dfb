#pragma once

#include "console/clock.h"

namespace console {

/// How late the main thread may be on the timeline and still follow it. A
/// speaker that plays stamped edges must keep at least this much delay, so
/// that an edge stamped up to this far in the past still sounds on time.
inline constexpr milliseconds kTimelineSlack{10};

/// The program's rhythm as one line of moments. While the program is busy
/// keying, each pause runs from the end of the one before rather than from
/// whenever the thread got round to it, so small delays in drawing never add
/// up; after a wait for the user (more than kTimelineSlack behind), the
/// timeline starts again from the present.
class Timeline {
 public:
  explicit Timeline(Clock& clock) : clock_(clock) {}

  /// The moment the next tone edge or pause starts.
  TimePoint now();
  /// Blocks until `duration` after now(), and moves the timeline there.
  void pause(milliseconds duration);

 private:
  Clock& clock_;
  TimePoint last_{};
};

}  // namespace console
