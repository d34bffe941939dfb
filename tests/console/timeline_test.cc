#include "console/timeline.h"

#include <gtest/gtest.h>

#include "support/fakes.h"

namespace {

using console::Timeline;
using console::TimelineSettings;
using std::chrono::milliseconds;
using testing_support::VirtualClock;

// Two 150 ms pauses on a clock whose every sleep ends `lateness` late: while
// the lateness stays within the look-ahead and the slack together, the second
// pause ends on the grid at 300 ms; beyond it, each pause starts again from
// the late present.
TEST(TimelineTest, FollowsWakeUpsThatAreLateByUpToItsLookAheadAndSlack) {
  struct Case {
    TimelineSettings settings;
    milliseconds lateness;
    long long next_moment_ms;
  } cases[] = {
      {{milliseconds(10), milliseconds(0)}, milliseconds(3), 300},
      {{milliseconds(10), milliseconds(0)}, milliseconds(10), 300},
      {{milliseconds(10), milliseconds(0)}, milliseconds(30), 360},
      {{milliseconds(40), milliseconds(0)}, milliseconds(45), 390},
      {{milliseconds(10), milliseconds(100)}, milliseconds(105), 300},
      {{milliseconds(10), milliseconds(100)}, milliseconds(111), 322},
      {console::kTerminalTimeline, milliseconds(150), 300},
  };
  for (const Case& c : cases) {
    VirtualClock clock;
    clock.lateness = c.lateness;
    Timeline timeline(clock, c.settings);
    timeline.pause(milliseconds(150));
    timeline.pause(milliseconds(150));
    EXPECT_EQ(VirtualClock::msOf(timeline.now()), c.next_moment_ms)
        << "slack " << c.settings.slack.count() << " ms, look-ahead "
        << c.settings.look_ahead.count() << " ms, lateness " << c.lateness.count() << " ms";
  }
}

// The program keeps the look-ahead in front of the clock while it keys, the
// clock catches up on request, and a wait for the user that ends within
// the slack past the timeline continues it, beyond that restarts it.
TEST(TimelineTest, RunsAheadOfTheClockUntilItWaitsForTheUser) {
  VirtualClock clock;
  Timeline timeline(clock, {milliseconds(10), milliseconds(200)});
  timeline.pause(milliseconds(150));
  timeline.pause(milliseconds(450));
  EXPECT_EQ(VirtualClock::msOf(timeline.now()), 600);
  EXPECT_EQ(clock.elapsedMs(), 400);

  clock.advance(milliseconds(210));  // a key typed 10 ms after the moment
  EXPECT_EQ(VirtualClock::msOf(timeline.now()), 600);
  timeline.catchUp();
  EXPECT_EQ(clock.elapsedMs(), 610);

  clock.advance(milliseconds(1000));
  EXPECT_EQ(VirtualClock::msOf(timeline.now()), 1610);
}

}  // namespace
