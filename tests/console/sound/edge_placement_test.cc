#include "console/sound/edge_placement.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using console::EdgePlacement;
using console::StreamClock;
using console::TimePoint;
using std::chrono::milliseconds;

constexpr int kRate = 48000;
constexpr auto kLatency = milliseconds(40);
constexpr auto kSlack = milliseconds(10);

TimePoint at(int ms) { return TimePoint{} + milliseconds(1000 + ms); }

// A clock on which frame 0 is heard at at(0).
StreamClock settledClock() {
  StreamClock clock(kRate);
  for (int i = 0; i < StreamClock::kSettlingObservations; ++i) {
    clock.observe(at(i * 5), i * 5 * kRate / 1000.0);
  }
  return clock;
}

struct Burst {
  const char* name;
  std::vector<int> stamps_ms;  // the edges' stamps
  int taken_ms;                // when the first of them is taken
  int burst_delay_ms;          // the constant delay that follows
};

// Edges that waited for the stream (stamped long before it could take them)
// play later by one constant delay, so that every interval between them
// stays exact; edges taken within the timeline's slack of their stamp need
// none and play at stamp + latency.
TEST(EdgePlacementTest, AFirstBurstThatWaitedKeepsItsRhythmAtOneConstantDelay) {
  const StreamClock clock = settledClock();
  const Burst bursts[] = {
      {"taken at once", {100, 250, 400, 850}, 100, 0},
      {"taken within the slack", {100, 250, 400}, 108, 0},
      {"waited for the opening", {100, 250, 400, 850}, 310, 200},
  };
  for (const Burst& burst : bursts) {
    EdgePlacement placement;
    placement.startStream(kLatency, kSlack);
    std::vector<double> frames;
    for (int stamp : burst.stamps_ms) {
      // Later edges are taken as late after their stamps; that changes
      // nothing.
      const int taken = stamp + burst.taken_ms - burst.stamps_ms.front();
      frames.push_back(placement.frameFor(at(stamp), at(taken), clock));
    }
    EXPECT_EQ(placement.burstDelay(), milliseconds(burst.burst_delay_ms)) << burst.name;
    for (std::size_t i = 0; i < frames.size(); ++i) {
      const double expected_ms = burst.stamps_ms[i] + 40 + burst.burst_delay_ms;
      EXPECT_NEAR(frames[i], expected_ms * kRate / 1000.0, 1e-3) << burst.name << " edge " << i;
    }
  }
}

// The delay belongs to one opening: the next stream starts again from the
// normal latency.
TEST(EdgePlacementTest, ANewStreamStartsAgainFromTheNormalLatency) {
  const StreamClock clock = settledClock();
  EdgePlacement placement;
  placement.startStream(kLatency, kSlack);
  placement.frameFor(at(100), at(400), clock);
  ASSERT_GT(placement.burstDelay(), milliseconds(0));
  placement.startStream(kLatency, kSlack);
  EXPECT_NEAR(placement.frameFor(at(2000), at(2001), clock), 2040.0 * kRate / 1000.0, 1e-3);
  EXPECT_EQ(placement.burstDelay(), milliseconds(0));
}

}  // namespace
