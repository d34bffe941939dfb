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
  /// `slack` is how late the thread may be and still follow the timeline;
  /// a console whose sleeps wake less precisely than the terminal's can
  /// allow more, if its speaker keeps a delay to match.
  explicit Timeline(Clock& clock, milliseconds slack = kTimelineSlack)
      : clock_(clock), slack_(slack) {}

  /// The moment the next tone edge or pause starts.
  TimePoint now();
  /// Where the timeline stands, without moving it to the present.
  TimePoint end() const { return last_; }
  /// Blocks until `duration` after now(), and moves the timeline there.
  void pause(milliseconds duration);

 private:
  Clock& clock_;
  milliseconds slack_;
  TimePoint last_{};
};

}  // namespace console
