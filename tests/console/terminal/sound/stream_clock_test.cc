#include "console/terminal/sound/stream_clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

using console::StreamClock;
using console::TimePoint;

constexpr int kRate = 48000;
constexpr auto kPeriod = std::chrono::microseconds(2500);

TimePoint at(double seconds) {
  return TimePoint{} +
         std::chrono::duration_cast<TimePoint::duration>(std::chrono::duration<double>(seconds));
}

// A device whose clock runs `ppm` fast, started at `offset` frames, reporting
// every period with up to `jitter` frames of noise.
struct SimulatedDevice {
  double ppm = 0;
  double offset = 1234.5;
  double jitter = 6;
  std::mt19937 random{7};

  double heardAt(double seconds) const { return offset + seconds * kRate * (1 + ppm * 1e-6); }
  double report(double seconds) {
    return heardAt(seconds) + std::uniform_real_distribution<double>(-jitter, jitter)(random);
  }
};

// Feeds the clock reports from `from` to `to` seconds; returns the largest
// difference, in frames, between where it thinks the stream is and where it
// is, once `settle_by` seconds have passed.
double follow(StreamClock& clock, SimulatedDevice& device, double from, double to,
              double settle_by) {
  double worst = 0;
  for (double t = from; t < to; t += std::chrono::duration<double>(kPeriod).count()) {
    clock.observe(at(t), device.report(t));
    if (t >= settle_by)
      worst = std::max(worst, std::fabs(clock.frameAt(at(t)) - device.heardAt(t)));
  }
  return worst;
}

// A fresh clock starts on a rough line as soon as two reports agree, and
// holds it (edges placed by it keep their rhythm) until refine() moves it
// onto the median of the first reports: a starting stream's odd reports,
// however many agree, bias it only until then, and refine() says by how much.
TEST(StreamClockTest, StartsOnTwoAgreeingReportsAndIsRefinedOnTheirMedian) {
  StreamClock clock(kRate);
  SimulatedDevice device{.jitter = 0};
  clock.observe(at(0), device.heardAt(0) + 3000);
  EXPECT_FALSE(clock.settled()) << "one report";
  EXPECT_EQ(clock.refine(), std::nullopt);
  for (double t : {0.0025, 0.005, 0.0075}) clock.observe(at(t), device.heardAt(t) - 2000);
  EXPECT_TRUE(clock.settled());
  EXPECT_NEAR(clock.frameAt(at(0.005)), device.heardAt(0.005) - 2000, 1e-6);

  device.jitter = 6;
  follow(clock, device, 0.01, 1, 1);
  EXPECT_NEAR(clock.frameAt(at(1)), device.heardAt(1) - 2000, 2.0) << "held, but for the jitter";
  const std::optional<TimePoint::duration> later = clock.refine();
  ASSERT_TRUE(later);
  EXPECT_NEAR(std::chrono::duration<double>(*later).count(), -2000.0 / kRate, 1e-4);
  EXPECT_LT(follow(clock, device, 1, 5, 1), 3.0);  // well under a tenth of a millisecond
  EXPECT_EQ(clock.refine(), std::nullopt) << "once";
}

// A card's clock a little fast or slow is followed over a long session, and
// never so quickly that a tone's length changes audibly.
TEST(StreamClockTest, FollowsDriftWithoutBendingTheRhythm) {
  for (double ppm : {-100.0, 50.0}) {
    StreamClock clock(kRate);
    SimulatedDevice device{ppm};
    follow(clock, device, 0, 1, 1);
    clock.refine();
    double worst_lag = 0, worst_bend = 0;
    for (double t = 1; t < 600; t += 0.45) {
      // A dash starts at t and ends 450 ms later, both placed by the clock.
      const double start = clock.frameAt(at(t));
      worst_lag = std::max(worst_lag, follow(clock, device, t, t + 0.45, t));
      const double length = clock.frameAt(at(t + 0.45)) - start;
      worst_bend = std::max(worst_bend, std::fabs(length - 0.45 * kRate));
    }
    EXPECT_LT(worst_lag, 0.001 * kRate) << ppm << " ppm";
    EXPECT_LT(worst_bend, 4.0) << ppm << " ppm";  // under 0.1 ms
  }
}

// A stream that plays on without a break advances at its rate, whatever its
// reports say: a stray report, or a lasting shift in them (a sound server
// revising its latency report), moves the clock only slowly, so that no gap
// is shortened or stretched by it.
TEST(StreamClockTest, FollowsShiftedReportsOnlySlowly) {
  StreamClock clock(kRate);
  SimulatedDevice device;
  follow(clock, device, 0, 1, 1);

  const double before = clock.frameAt(at(1));
  clock.observe(at(1), device.heardAt(1) - 0.020 * kRate);
  EXPECT_NEAR(clock.frameAt(at(1)), before, 1.0);

  // Reports 15 ms off for a whole gap: the gap bends by under 0.1 ms.
  SimulatedDevice shifted = device;
  shifted.offset -= 0.015 * kRate;
  const double start = clock.frameAt(at(1.0));
  follow(clock, shifted, 1, 1.45, 1);
  const double length = clock.frameAt(at(1.45)) - start;
  EXPECT_LT(std::fabs(length - 0.45 * kRate), 0.0001 * kRate);
}

// After an underrun that the device reported, the stream plays later than
// before: restart() settles on the new relation within a few periods.
TEST(StreamClockTest, SettlesAfreshAfterABreak) {
  StreamClock clock(kRate);
  SimulatedDevice device;
  follow(clock, device, 0, 1, 1);

  device.offset -= 0.020 * kRate;
  clock.restart();
  EXPECT_TRUE(clock.learning());
  EXPECT_LT(follow(clock, device, 1, 2, 1.15), 3.0);
  EXPECT_FALSE(clock.learning());
  EXPECT_EQ(clock.refine(), std::nullopt) << "taken at once after a break";
}

}  // namespace
