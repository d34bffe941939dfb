#include "console/terminal/sound/tone_generator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "support/morse_rhythm.h"
#include "support/tone_demodulator.h"

namespace {

using console::ToneGenerator;

constexpr int kRate = 48000;
constexpr double kHz = 750;
// A dot in frames, and an edge that falls between two samples.
constexpr double kDot = 0.150 * kRate;
constexpr double kFirstEdge = 1000.37;

std::vector<std::int16_t> render(ToneGenerator& generator, std::size_t frames) {
  std::vector<std::int16_t> samples(frames);
  generator.render(samples);
  return samples;
}

// The letter A (dot, dash) on the sample timeline.
void scheduleA(ToneGenerator& generator, double first = kFirstEdge) {
  generator.schedule(first, 750);
  generator.schedule(first + kDot, 0);
  generator.schedule(first + 2 * kDot, 750);
  generator.schedule(first + 5 * kDot, 0);
}

TEST(ToneGeneratorTest, HalfAmplitudeFallsExactlyOnEachEdge) {
  ToneGenerator generator(kRate);
  scheduleA(generator);
  std::vector<std::int16_t> samples = render(generator, 6 * kDot + 2000);
  e2e::ToneAnalysis heard = e2e::analyseTone(samples, kRate, kHz);

  ASSERT_EQ(heard.tones.size(), 2u);
  const double frame = 1.0 / kRate;
  EXPECT_NEAR(heard.tones[0].start, kFirstEdge * frame, 0.05 * frame);
  EXPECT_NEAR(heard.tones[0].end, (kFirstEdge + kDot) * frame, 0.05 * frame);
  EXPECT_NEAR(heard.tones[1].start, (kFirstEdge + 2 * kDot) * frame, 0.05 * frame);
  EXPECT_NEAR(heard.tones[1].end, (kFirstEdge + 5 * kDot) * frame, 0.05 * frame);
  EXPECT_NEAR(heard.hertz, kHz, 0.001);
  EXPECT_NEAR(heard.steady_amplitude, ToneGenerator::kDefaultAmplitude * 32767, 20);
  // A raised cosine of 5 ms rises from 10 to 90 percent in 2.95 ms.
  EXPECT_NEAR(heard.tones[0].rise_seconds, 0.00295, 0.00005);
}

// The shape itself, sample by sample: nothing before the ramp, the raised
// cosine through it, full level after it, with an unbroken sine throughout.
TEST(ToneGeneratorTest, RampIsARaisedCosineCentredOnTheEdge) {
  ToneGenerator generator(kRate);
  const double edge = 2000;
  generator.schedule(edge, 750);
  std::vector<std::int16_t> samples = render(generator, 4000);
  const double half_ramp = generator.halfRampFrames();
  const double peak = ToneGenerator::kDefaultAmplitude * 32767;
  for (int n = 0; n < 4000; ++n) {
    const double x = std::clamp((n - (edge - half_ramp)) / (2 * half_ramp), 0.0, 1.0);
    const double level = 0.5 - 0.5 * std::cos(std::numbers::pi * x);
    // A tone out of silence starts at phase 0 where its ramp starts.
    const double since = n - (edge - half_ramp);
    const double expected = level * peak * std::sin(2 * std::numbers::pi * kHz * since / kRate);
    ASSERT_NEAR(samples[n], expected, 0.51) << "frame " << n;
  }
}

// The sound thread renders one device period at a time, and periods differ
// from device to device: the samples must not depend on it.
TEST(ToneGeneratorTest, RenderingInPiecesGivesTheSameSamples) {
  ToneGenerator whole(kRate), pieces(kRate);
  scheduleA(whole);
  scheduleA(pieces);
  const std::size_t total = 6 * kDot + 500;
  const std::vector<std::int16_t> expected = render(whole, total);
  std::vector<std::int16_t> got;
  const std::size_t sizes[] = {1, 7, 120, 240, 1024, 333};
  for (std::size_t i = 0; got.size() < total; ++i) {
    std::vector<std::int16_t> piece = render(pieces, std::min(sizes[i % 6], total - got.size()));
    got.insert(got.end(), piece.begin(), piece.end());
  }
  EXPECT_EQ(got, expected);
}

// No step from one sample to the next larger than a full-level sine makes:
// no click anywhere, even for edges closer together than a ramp.
TEST(ToneGeneratorTest, NoClicksEvenWhenEdgesCrowd) {
  ToneGenerator generator(kRate);
  for (double edge : {500.0, 560.0, 600.0, 610.0, 900.0, 1000.0}) {
    generator.schedule(edge, edge == 560.0 || edge == 610.0 ? 0 : 750);
  }
  generator.schedule(1100, 0);
  std::vector<std::int16_t> samples = render(generator, 2000);
  const double peak = ToneGenerator::kDefaultAmplitude * 32767;
  const double largest_step = peak * 2 * std::sin(std::numbers::pi * kHz / kRate) + 40;
  for (std::size_t n = 1; n < samples.size(); ++n) {
    ASSERT_LE(std::abs(samples[n] - samples[n - 1]), largest_step) << "frame " << n;
  }
  EXPECT_FALSE(generator.busy());
  EXPECT_EQ(samples.back(), 0);
}

// An edge that comes too late for its ramp is played as soon as it can be,
// whole; the next edge keeps its own place.
TEST(ToneGeneratorTest, LateEdgeIsMovedLaterNotCut) {
  ToneGenerator generator(kRate);
  render(generator, 1000);
  generator.schedule(900, 750);
  generator.schedule(1000 + kDot, 0);
  std::vector<std::int16_t> samples = render(generator, kDot + 2000);
  e2e::ToneAnalysis heard = e2e::analyseTone(samples, kRate, kHz);
  ASSERT_EQ(heard.tones.size(), 1u);
  EXPECT_NEAR(heard.tones[0].start * kRate, generator.halfRampFrames(), 0.05);
  EXPECT_NEAR(heard.tones[0].end * kRate, kDot, 0.05);
  EXPECT_NEAR(heard.tones[0].rise_seconds, 0.00295, 0.00005);
}

TEST(ToneGeneratorTest, SilenceNowDropsQueuedEdgesAndFadesWithinARamp) {
  ToneGenerator generator(kRate);
  scheduleA(generator, 100);
  render(generator, 1000);  // the first dot is sounding
  generator.silenceNow();
  std::vector<std::int16_t> samples = render(generator, 3 * kDot);
  const auto ramp = static_cast<std::size_t>(2 * generator.halfRampFrames());
  EXPECT_NE(samples[0], 0);
  for (std::size_t n = ramp + 1; n < samples.size(); ++n) ASSERT_EQ(samples[n], 0) << n;
  EXPECT_FALSE(generator.busy());
}

// Edges moved earlier (the stream's link to the timeline set afresh): a
// tone whose start has passed is dropped with its off, never sounded in
// part; a later one keeps its place and length.
TEST(ToneGeneratorTest, MovedEdgesWhoseToneHasBegunAreDroppedWhole) {
  const struct {
    double earlier;  // frames the edges move
    int dropped;
    std::vector<double> heard_from;  // frames after the next frame to render
  } cases[] = {
      {0, 0, {1000, 1000 + 2 * kDot}},
      {1500, 1, {1000 + 2 * kDot - 1500}},  // the dot began, its off still to come
      {1000 + 3 * kDot, 2, {}},             // the dash too
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.earlier);
    ToneGenerator generator(kRate);
    render(generator, 1000);
    scheduleA(generator, 2000);
    EXPECT_EQ(generator.moveEdges(-c.earlier), c.dropped);
    EXPECT_FALSE(generator.toneLeftOn());
    const e2e::ToneAnalysis heard = e2e::analyseTone(render(generator, 8 * kDot), kRate, kHz);
    ASSERT_EQ(heard.tones.size(), c.heard_from.size());
    for (std::size_t i = 0; i < c.heard_from.size(); ++i) {
      EXPECT_NEAR(heard.tones[i].start * kRate, c.heard_from[i], 0.05);
    }
  }
}

// A sounding tone whose off is moved into the past ends from the next frame,
// through its ramp; one with no off queued is left on until stopNow(),
// which ends it at once.
TEST(ToneGeneratorTest, ATonePastItsEndStopsAtOnce) {
  ToneGenerator generator(kRate);
  generator.schedule(100, 750);
  EXPECT_TRUE(generator.toneLeftOn());
  generator.schedule(100 + kDot, 0);
  EXPECT_FALSE(generator.toneLeftOn());
  std::vector<std::int16_t> samples = render(generator, 2000);  // sounding
  generator.moveEdges(-kDot);
  const std::vector<std::int16_t> rest = render(generator, kDot);
  samples.insert(samples.end(), rest.begin(), rest.end());
  e2e::ToneAnalysis heard = e2e::analyseTone(samples, kRate, kHz);
  ASSERT_EQ(heard.tones.size(), 1u);
  EXPECT_NEAR(heard.tones[0].end * kRate, 2000 + generator.halfRampFrames(), 0.05);

  generator.schedule(double(generator.nextFrame()), 750);
  render(generator, 2000);
  EXPECT_TRUE(generator.toneLeftOn());
  generator.stopNow();
  for (std::int16_t sample : render(generator, 100)) ASSERT_EQ(sample, 0);
  EXPECT_FALSE(generator.busy());
}

TEST(ToneGeneratorTest, QueueRefusesEdgesBeyondItsRoom) {
  ToneGenerator generator(kRate);
  for (std::size_t i = 0; i < ToneGenerator::kMaxPendingEdges; ++i) {
    ASSERT_TRUE(generator.schedule(1000.0 + i * 10, i % 2 ? 0 : 750));
  }
  EXPECT_FALSE(generator.schedule(5000, 750));
}

// A take-back ends the tone that sounds at its moment; where the queue has
// no room for that end, it says so rather than leaving it out unseen.
TEST(ToneGeneratorTest, ATakeBackSaysWhenItsToneEndFindsNoRoom) {
  ToneGenerator room(kRate);
  ASSERT_TRUE(room.schedule(1000, 750));
  EXPECT_TRUE(room.takeBack(2000));
  EXPECT_FALSE(room.toneLeftOn());

  ToneGenerator full(kRate);
  // Off first, so that the last of them leaves the tone on.
  for (std::size_t i = 0; i < ToneGenerator::kMaxPendingEdges; ++i) {
    ASSERT_TRUE(full.schedule(1000.0 + i * 10, i % 2 ? 750 : 0));
  }
  ASSERT_TRUE(full.toneLeftOn());
  EXPECT_FALSE(full.takeBack(5000));
}

// The demodulator must tell a correct rhythm from one whose tones were cut
// short at the ramps, as a period-rounding or ramp-shortening player does.
TEST(ToneGeneratorTest, RhythmComparisonCatchesRampShortenedTones) {
  const std::vector<e2e::Interval> a = e2e::expectedRhythm({".-"}, 0.150, 0.450);
  for (double shift : {0.0, -0.005 * kRate / 2}) {
    ToneGenerator generator(kRate);
    generator.schedule(kFirstEdge - shift, 750);
    generator.schedule(kFirstEdge + kDot + shift, 0);
    generator.schedule(kFirstEdge + 2 * kDot - shift, 750);
    generator.schedule(kFirstEdge + 5 * kDot + shift, 0);
    std::vector<std::int16_t> samples = render(generator, 6 * kDot + 2000);
    e2e::RhythmComparison result =
        e2e::compareRhythm(e2e::analyseTone(samples, kRate, kHz).tones, a, 0.150, 0.0015);
    ASSERT_TRUE(result.matched);
    EXPECT_EQ(result.report.empty(), shift == 0) << result.report;
  }
}

}  // namespace
