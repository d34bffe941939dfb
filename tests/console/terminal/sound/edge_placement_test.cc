#include "console/terminal/sound/edge_placement.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using console::EdgePlacement;
using console::StreamClock;
using console::TimePoint;
using std::chrono::milliseconds;

constexpr int kRate = 48000;
constexpr auto kLatency = milliseconds(40);

TimePoint at(int ms) { return TimePoint{} + milliseconds(1000 + ms); }
double frameOf(double ms) { return ms * kRate / 1000.0; }

// A clock on which frame 0 is heard at at(0).
StreamClock settledClock() {
  StreamClock clock(kRate);
  for (int i = 0; i < StreamClock::kSettlingObservations; ++i) {
    clock.observe(at(i * 5), i * 5 * kRate / 1000.0);
  }
  return clock;
}

struct Edge {
  int stamp_ms;
  bool after_silence;  // a tone that starts after silence
};
struct Burst {
  const char* name;
  std::vector<Edge> edges;
  int earliest_ms;  // the first free frame when the first edge is taken, as heard
  int burst_delay_ms;
};

// Edges that came too late for the latency (they waited for the stream, or
// the key's first edge came late) play later by one constant delay, so that
// every interval between them stays exact; edges in time need none. Only the
// first edge, or a tone after silence, may move the delay; a late edge in
// the middle of a tone is left as it is.
TEST(EdgePlacementTest, AnEdgeTooLateForTheLatencyMovesTheDelayForTheRestOfItsBurst) {
  const StreamClock clock = settledClock();
  const Burst bursts[] = {
      {"in time", {{100, true}, {250, false}, {400, true}, {850, false}}, 120, 0},
      {"waited for the opening", {{100, true}, {250, false}, {400, true}, {850, false}}, 340, 200},
      {"a tone after silence came late", {{100, true}, {250, false}, {400, true}}, 120, 0},
  };
  for (const Burst& burst : bursts) {
    EdgePlacement placement;
    placement.startStream(kLatency);
    std::vector<double> frames;
    for (const Edge& edge : burst.edges) {
      // Each later edge is taken as far ahead of its moment as the first.
      const double earliest = frameOf(edge.stamp_ms - burst.edges[0].stamp_ms + burst.earliest_ms);
      frames.push_back(placement.frameFor(at(edge.stamp_ms), earliest, edge.after_silence, clock));
    }
    EXPECT_EQ(placement.burstDelay(), milliseconds(burst.burst_delay_ms)) << burst.name;
    for (std::size_t i = 0; i < frames.size(); ++i) {
      const double expected_ms = burst.edges[i].stamp_ms + 40 + burst.burst_delay_ms;
      EXPECT_NEAR(frames[i], frameOf(expected_ms), 1e-3) << burst.name << " edge " << i;
    }
  }

  // Mid-burst: an off edge too late keeps the delay; a tone after silence
  // too late moves it, lengthening only the silence before it.
  EdgePlacement placement;
  placement.startStream(kLatency);
  placement.frameFor(at(100), frameOf(100), true, clock);
  EXPECT_NEAR(placement.frameFor(at(250), frameOf(300), false, clock), frameOf(290), 1e-3);
  EXPECT_EQ(placement.burstDelay(), milliseconds(0));
  EXPECT_NEAR(placement.frameFor(at(400), frameOf(450), true, clock), frameOf(450), 1e-3);
  EXPECT_EQ(placement.burstDelay(), milliseconds(10));
}

// The delay belongs to one opening: the next stream starts again from the
// normal latency. Across a wait it shrinks by no more than the wait; a
// corrected clock changes the delay as heard not at all until then.
TEST(EdgePlacementTest, TheDelayShrinksAcrossWaitsAndSurvivesACorrectedClock) {
  const StreamClock clock = settledClock();
  EdgePlacement placement;
  placement.startStream(kLatency);
  placement.frameFor(at(100), frameOf(400), true, clock);
  ASSERT_EQ(placement.burstDelay(), milliseconds(260));

  // Heard 20 ms later than the old line said, with a latency of 30 ms now.
  placement.relearnt(milliseconds(30), milliseconds(20));
  EXPECT_EQ(placement.latency() + placement.burstDelay(), milliseconds(40 + 260 + 20));
  placement.resumed(at(1000), at(1100));
  EXPECT_EQ(placement.burstDelay(), milliseconds(260 + 20 + 10 - 100));
  placement.resumed(at(2000), at(3000));
  EXPECT_EQ(placement.burstDelay(), milliseconds(0));

  placement.frameFor(at(3100), frameOf(3400), true, clock);
  ASSERT_GT(placement.burstDelay(), milliseconds(0));
  placement.startStream(kLatency);
  EXPECT_NEAR(placement.frameFor(at(4000), frameOf(4001), true, clock), frameOf(4040), 1e-3);
  EXPECT_EQ(placement.burstDelay(), milliseconds(0));
}

}  // namespace
