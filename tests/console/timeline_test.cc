#include "console/timeline.h"

#include <gtest/gtest.h>

#include "support/fakes.h"

namespace {

using console::kTimelineSlack;
using console::Timeline;
using std::chrono::milliseconds;
using testing_support::VirtualClock;

// Two 150 ms pauses on a clock whose every sleep ends `lateness` late: while
// the lateness stays within the timeline's slack the second pause ends on the
// grid at 300 ms; beyond it, each pause starts again from the late present.
TEST(TimelineTest, FollowsWakeUpsThatAreLateByUpToItsSlack) {
  struct Case {
    milliseconds slack;
    milliseconds lateness;
    long long next_moment_ms;
  } cases[] = {
      {kTimelineSlack, milliseconds(3), 300},    {kTimelineSlack, milliseconds(10), 300},
      {kTimelineSlack, milliseconds(30), 360},   {milliseconds(40), milliseconds(30), 300},
      {milliseconds(40), milliseconds(45), 390},
  };
  for (const Case& c : cases) {
    VirtualClock clock;
    clock.lateness = c.lateness;
    Timeline timeline(clock, c.slack);
    timeline.pause(milliseconds(150));
    timeline.pause(milliseconds(150));
    EXPECT_EQ(VirtualClock::msOf(timeline.now()), c.next_moment_ms)
        << "slack " << c.slack.count() << " ms, lateness " << c.lateness.count() << " ms";
  }
}

}  // namespace
