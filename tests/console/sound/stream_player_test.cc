#include "console/sound/stream_player.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "support/fake_sound_device.h"

namespace {

using console::EdgeMailbox;
using console::SoundTiming;
using console::StreamClock;
using console::StreamPlayer;
using console::TimePoint;
using console::ToneEdge;
using std::chrono::milliseconds;
using testing_support::FakeSoundDevice;
using testing_support::VirtualClock;

TimePoint at(double ms) {
  return TimePoint{} + std::chrono::duration_cast<TimePoint::duration>(
                           std::chrono::duration<double, std::milli>(ms));
}
double msOf(TimePoint t) {
  return std::chrono::duration<double, std::milli>(t.time_since_epoch()).count();
}
double msOf(TimePoint::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

constexpr SoundTiming kTiming{milliseconds(10), milliseconds(200)};

// The sound thread on a virtual clock: the test's own thread takes its
// steps, pushing each scripted edge into the mailbox once the clock reaches
// the moment the main thread would have pushed it, and moving the clock on
// where the thread would wait.
struct Rig {
  VirtualClock clock;
  FakeSoundDevice device{clock};
  EdgeMailbox edges;
  StreamPlayer player{device.opener(), clock, edges, kTiming};

  struct Push {
    TimePoint when;
    ToneEdge edge;
  };
  std::deque<Push> script;

  // A tone stamped from `on_ms` for `length_ms`, each edge pushed
  // `early_ms` before its stamp, as a main thread that runs ahead does, but
  // not before `arrived_ms`.
  void tone(double on_ms, double length_ms, double early_ms = 0, double arrived_ms = 0) {
    auto pushed = [&](double stamp) { return at(std::max(stamp - early_ms, arrived_ms)); };
    script.push_back({pushed(on_ms), {ToneEdge::Kind::kOn, at(on_ms), 750}});
    script.push_back({pushed(on_ms + length_ms), {ToneEdge::Kind::kOff, at(on_ms + length_ms), 0}});
  }
  // The Morse code `code` keyed from `from_ms` with 150 ms dots.
  double keyed(const std::string& code, double from_ms, double early_ms = 0,
               double arrived_ms = 0) {
    double t = from_ms;
    for (char element : code) {
      const double length = element == '-' ? 450 : 150;
      tone(t, length, early_ms, arrived_ms);
      t += length + 150;
    }
    return t;
  }
  // A key read with nothing waiting at `arrived_ms`: the program stamps its
  // first edge at that moment (or at `from_ms`, when the timeline had not yet
  // run out by more than its slack) and runs ahead of the clock for the rest.
  double keyRead(const std::string& code, double from_ms, double arrived_ms) {
    return keyed(code, from_ms, kTiming.look_ahead.count(), arrived_ms);
  }

  void pushDue() {
    while (!script.empty() && script.front().when <= clock.now()) {
      edges.push(script.front().edge);
      script.pop_front();
    }
  }

  void runUntil(double ms) {
    const TimePoint until = at(ms);
    while (clock.now() < until) {
      pushDue();
      if (const std::optional<StreamPlayer::Wait> wait = player.step()) {
        TimePoint next = until;
        if (!script.empty()) next = std::min(next, script.front().when);
        if (wait->until) next = std::min(next, *wait->until);
        clock.sleepUntil(next);
      }
    }
  }

  void start() {
    std::string why_not;
    ASSERT_TRUE(player.start(why_not)) << why_not;
  }
};

// Tones and gaps as heard, in ms, each rounded to a hundredth.
std::vector<double> rhythm(const std::vector<e2e::HeardTone>& tones) {
  std::vector<double> lengths;
  for (std::size_t i = 0; i < tones.size(); ++i) {
    if (i > 0) lengths.push_back(std::round((tones[i].start - tones[i - 1].end) * 1e5) / 100);
    lengths.push_back(std::round(tones[i].duration() * 1e5) / 100);
  }
  return lengths;
}

// What an edge taken as soon as it is stamped needs on the fake device: a
// 20 ms buffer less the 5 ms period the thread waits to be free, 10 ms in
// the server, and 2.5 ms of half a ramp.
constexpr double kLatencyMs = 20 - 5 + 10 + 2.5;

// Edges stamped while the stream opens wait for it; the whole burst then
// plays one constant delay later, so every tone and gap keeps its length.
// The first stream learns the device over the median of its first reports
// (the buffer fills at once, a report comes every period), and the first
// edge goes into the first frames the device takes after the next period.
TEST(StreamPlayerTest, EdgesStampedWhileItOpensSoundInTheirRhythmOneDelayLater) {
  Rig rig;
  rig.keyed("-.-", 0, 200);  // K, typed at the first moment
  rig.pushDue();
  rig.start();
  const TimePoint settled = rig.clock.now();
  EXPECT_NEAR(msOf(settled), StreamClock::kSettlingObservations * 5, 0.01);
  ASSERT_EQ(rig.player.state(), StreamPlayer::State::kStreaming);
  rig.runUntil(3000);

  const std::vector<e2e::HeardTone> tones = rig.device.tonesHeard(at(0));
  EXPECT_EQ(rhythm(tones), (std::vector<double>{450, 150, 150, 150, 450}));
  ASSERT_FALSE(tones.empty());
  EXPECT_NEAR(tones[0].start * 1e3, msOf(settled) + 5 + kLatencyMs, 0.1);
  EXPECT_NEAR(msOf(rig.player.delay()), tones[0].start * 1e3, 0.1);
}

// After 5 s without a tone the stream closes (nothing is written, so the
// server may suspend); the next edge opens it again, and that burst keeps
// its rhythm too.
TEST(StreamPlayerTest, AnIdleStreamClosesAndTheNextEdgeOpensItAgain) {
  Rig rig;
  rig.start();
  rig.keyed(".", 500, 200);
  rig.runUntil(5000);
  EXPECT_EQ(rig.device.open(), 1) << "still open 4.35 s after the tone";
  rig.runUntil(7000);
  EXPECT_EQ(rig.device.open(), 0) << "closed 5 s after the tone";
  EXPECT_EQ(rig.player.state(), StreamPlayer::State::kClosed);
  const std::size_t heard_before = rig.device.tonesHeard(at(0)).size();

  rig.keyRead("..", 8000, 8000);
  rig.runUntil(10000);
  EXPECT_EQ(rig.device.opened(), 2);
  const std::vector<e2e::HeardTone> tones = rig.device.tonesHeard(at(8000));
  EXPECT_EQ(rhythm(tones), (std::vector<double>{150, 150, 150}));
  EXPECT_EQ(heard_before, 1u);
  // A stream opened again plays as soon as two of its reports agree: the
  // key sounds two periods and the latency after it.
  ASSERT_FALSE(tones.empty());
  EXPECT_NEAR(tones[0].start * 1e3, 10 + kLatencyMs, 0.1);
}

// A key read just after the timeline ran out (by less than its slack) is
// stamped at the timeline's end, a little in the past, with no wait: its
// first edge comes too late for the latency and moves the delay on, so the
// key sounds whole, in its rhythm; only the silence before it grows, and the
// display is told the moment it is heard.
TEST(StreamPlayerTest, AKeyStampedALittleInThePastSoundsWhole) {
  for (double late : {2.0, 10.0}) {
    Rig rig;
    rig.start();
    rig.keyRead("-", 1000, 1000);  // T: its timeline ends at 1900
    rig.keyRead(".-", 1900, 1900 + late);
    rig.runUntil(4000);

    const std::vector<e2e::HeardTone> tones = rig.device.tonesHeard(at(0));
    ASSERT_EQ(tones.size(), 3u) << late;
    EXPECT_EQ(rhythm({tones.begin() + 1, tones.end()}), (std::vector<double>{150, 150, 450}))
        << late;
    const double gap = (tones[1].start - tones[0].end) * 1e3;
    EXPECT_GE(gap, 450 - 0.01) << late;
    EXPECT_LE(gap, 450 + late + 5.01) << late;
    ASSERT_TRUE(rig.player.heardAt(at(1900))) << late;
    EXPECT_NEAR(msOf(*rig.player.heardAt(at(1900))), tones[1].start * 1e3, 0.1) << late;
  }
}

// A fresh stream whose first reports are off plays on a rough line from the
// two that agree; the display is told the moments by that line until the
// median of the first reports refines it at the next wait of the timeline.
// The step is taken up by the delay that the wait takes back, so even a
// short wait keeps the keyed silence before it whole, and from then on the
// display is told exactly when each moment is heard.
TEST(StreamPlayerTest, AStreamOpenedAgainStartsOnItsFirstAgreeingReportsAndIsRefinedAtAWait) {
  Rig rig;
  // Each stream's first reports settle over five periods on a rough line
  // that says the listener is 20 ms further on than they are.
  rig.device.first_report_errors_ms = {40, 35, 30, 25, 20, 20};
  rig.start();
  rig.runUntil(6000);
  ASSERT_EQ(rig.player.state(), StreamPlayer::State::kClosed);
  rig.keyRead("-.-", 7000, 7000);  // K: its timeline ends at 8800
  rig.runUntil(7026);
  EXPECT_EQ(rig.player.state(), StreamPlayer::State::kStreaming) << "two agreeing reports";
  rig.runUntil(7500);
  ASSERT_TRUE(rig.player.heardAt(at(7000)));
  const double told_ms = msOf(*rig.player.heardAt(at(7000)));
  // A short wait: the next key came 15 ms after the timeline ran out.
  rig.script.push_back({at(8815), {ToneEdge::Kind::kResumed, at(8815), 0, at(8800)}});
  rig.keyRead(".", 8815, 8815);
  rig.runUntil(10000);

  const std::vector<e2e::HeardTone> tones = rig.device.tonesHeard(at(0));
  ASSERT_EQ(tones.size(), 4u);
  EXPECT_EQ(rhythm({tones.begin(), tones.begin() + 3}),
            (std::vector<double>{450, 150, 150, 150, 450}));
  EXPECT_GE((tones[3].start - tones[2].end) * 1e3, 450 - 0.01) << "the character gap stays whole";
  EXPECT_NEAR(tones[0].start * 1e3 - told_ms, 20, 0.1) << "told by the rough line";
  EXPECT_NEAR(msOf(*rig.player.heardAt(at(7000))), tones[0].start * 1e3, 0.1)
      << "told again once refined";
  EXPECT_NEAR(msOf(*rig.player.heardAt(at(8815))), tones[3].start * 1e3, 0.1) << "refined";
}

// The first burst's delay holds for every key typed ahead within it, and
// shrinks back across the next wait of the timeline by no more than the
// wait lasted beyond what was stamped: after a wait for the user the key
// sounds at the latency again, and no keyed silence is ever shortened.
TEST(StreamPlayerTest, TheBurstDelayShrinksBackOnlyAcrossAWait) {
  Rig rig;
  rig.keyed("-.-", 0, 200);  // K, typed while the stream opens (at 100 ms)
  rig.pushDue();
  rig.clock.sleepUntil(at(100));
  rig.start();
  rig.runUntil(400);
  const double burst = msOf(rig.player.delay()) - kLatencyMs;
  ASSERT_GT(burst, 100);
  rig.keyed(".", 1800, 200);  // E, typed ahead: its timeline follows on at once
  // A late thread: the timeline went on 30 ms after its end (2100).
  rig.script.push_back({at(2130), {ToneEdge::Kind::kResumed, at(2130), 0, at(2100)}});
  rig.keyRead(".", 2130, 2130);
  // A wait for the user from 2430 to 5000.
  rig.script.push_back({at(5000), {ToneEdge::Kind::kResumed, at(5000), 0, at(2430)}});
  rig.keyRead(".", 5000, 5000);
  rig.runUntil(6000);

  const std::vector<e2e::HeardTone> tones = rig.device.tonesHeard(at(0));
  ASSERT_EQ(tones.size(), 6u);
  EXPECT_EQ(rhythm({tones.begin(), tones.begin() + 4}),
            (std::vector<double>{450, 150, 150, 150, 450, 450, 150}));
  EXPECT_NEAR(tones[3].start * 1e3, 1800 + kLatencyMs + burst, 0.1) << "typed ahead: as delayed";
  EXPECT_NEAR(tones[4].start * 1e3, 2130 + kLatencyMs + burst - 30, 0.1) << "30 ms less";
  // Taken up to a period after its stamp, the key's first edge goes into
  // the first frames free then.
  EXPECT_GE(tones[5].start * 1e3, 5000 + kLatencyMs - 0.1) << "back to the latency";
  EXPECT_LE(tones[5].start * 1e3, 5000 + kLatencyMs + 5.1) << "back to the latency";
}

// What the display is told: nothing while an edge stamped at or before the
// moment waits for the stream, then the moment plus the delay its edges got;
// a moment before a wait keeps the delay it had.
TEST(StreamPlayerTest, AMomentIsHeardWithTheDelayOfItsEdges) {
  Rig rig;
  rig.edges.push({ToneEdge::Kind::kOn, at(100), 750});
  EXPECT_EQ(rig.player.heardAt(at(100)), std::nullopt);
  EXPECT_EQ(rig.player.heardAt(at(500)), std::nullopt);
  rig.edges.push({ToneEdge::Kind::kOff, at(250), 0});
  rig.start();
  EXPECT_EQ(rig.player.heardAt(at(250)), std::nullopt) << "settled, not yet placed";
  rig.runUntil(300);
  const double delay = msOf(rig.player.delay());
  ASSERT_TRUE(rig.player.heardAt(at(250)));
  EXPECT_NEAR(msOf(*rig.player.heardAt(at(250))), 250 + delay, 0.01);

  rig.script.push_back({at(2000), {ToneEdge::Kind::kResumed, at(2000), 0, at(400)}});
  rig.keyRead(".", 2000, 2000);
  rig.runUntil(2100);
  EXPECT_NEAR(msOf(*rig.player.heardAt(at(2000))), 2000 + msOf(rig.player.delay()), 0.01);
  EXPECT_LE(msOf(rig.player.delay()), kLatencyMs + 5.01) << "the latency, and a period at most";
  EXPECT_NEAR(msOf(*rig.player.heardAt(at(1000))), 1000 + delay, 0.01);

  // What the display is told is what is heard.
  rig.runUntil(2500);
  const std::vector<e2e::HeardTone> tones = rig.device.tonesHeard(at(0));
  ASSERT_EQ(tones.size(), 2u);
  EXPECT_NEAR(tones[0].start * 1e3, 100 + delay, 0.1);
  EXPECT_NEAR(tones[1].start * 1e3, 2000 + msOf(rig.player.delay()), 0.1);
}

// A device that underruns while the stream warms up (a server that takes a
// larger quantum than the buffer) is opened again with twice the buffer.
TEST(StreamPlayerTest, AnUnderrunWhileWarmingUpOpensAgainWithALargerBuffer) {
  Rig rig;
  rig.device.buffer_needed = 1920;
  rig.start();
  EXPECT_EQ(rig.device.opened(), 2);
  EXPECT_EQ(rig.device.lastBuffer(), 1920u);
  rig.keyed("-", 1000, 200);
  rig.runUntil(2000);
  EXPECT_EQ(rhythm(rig.device.tonesHeard(at(0))), (std::vector<double>{450}));
}

// A server that goes away: the stream closes, the thread tries again after
// 0.25, 0.5, 1, 2, then every 4 s, and at once when an edge comes (which is
// dropped: it can no longer sound in time); once the server is back the
// next attempt brings the sound back, and the notice says for how long it
// was lost and why.
TEST(StreamPlayerTest, ALostDeviceIsTriedAgainWithABackOffAndTheLossIsReported) {
  Rig rig;
  rig.start();
  rig.device.lost_from = at(1000);
  rig.device.available = false;
  // A close that hangs in the library must find the loss already kept for
  // the notice.
  std::string notice_as_it_closed;
  rig.device.on_close = [&] { notice_as_it_closed = rig.player.lossNotice(); };
  rig.runUntil(1001);
  rig.device.on_close = nullptr;
  EXPECT_NE(notice_as_it_closed, "");
  EXPECT_EQ(rig.player.state(), StreamPlayer::State::kLost);
  EXPECT_EQ(rig.device.open(), 0);

  rig.tone(5000, 150);
  rig.runUntil(6000);
  rig.device.available = true;
  rig.device.lost_from.reset();
  rig.tone(9600, 150, 200);
  rig.runUntil(11000);

  // The first attempt is the start's; the rest after the loss, two of them
  // at the tone's edges.
  const std::vector<TimePoint>& attempts = rig.device.attempts();
  ASSERT_GE(attempts.size(), 2u);
  const double lost_at = msOf(attempts[1]) - 250;
  EXPECT_NEAR(lost_at, 1000, 5);
  const std::vector<double> expected = {
      250, 750, 1750, 3750, 5000 - lost_at, 5150 - lost_at, 9150 - lost_at};
  ASSERT_EQ(attempts.size(), expected.size() + 1);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_NEAR(msOf(attempts[i + 1]) - lost_at, expected[i], 0.01) << "attempt " << i + 1;
  }
  EXPECT_EQ(rhythm(rig.device.tonesHeard(at(0))), (std::vector<double>{150}))
      << "the tone stamped while the device was away is dropped";
  EXPECT_EQ(rig.player.lossNotice(),
            "the sound was lost for part of the run: from 1.0 s to 9.2 s after the start (the "
            "sound server went away).");
}

// A server lost in the middle of a tone: the next stream starts in silence,
// with no fade of the tone that was cut off (its ramp down was never
// heard, and would sound as a click of 2.5 ms before the next tone).
TEST(StreamPlayerTest, AToneCutOffByALossDoesNotSoundAgainOnTheNextStream) {
  Rig rig;
  rig.start();
  rig.tone(1000, 450, 200);
  rig.device.lost_from = at(1200);
  rig.device.available = false;
  rig.runUntil(1300);
  ASSERT_EQ(rig.player.state(), StreamPlayer::State::kLost);
  rig.device.available = true;
  rig.device.lost_from.reset();
  rig.tone(3000, 150, 200);
  rig.runUntil(4000);
  const std::vector<double> heard = rhythm(rig.device.tonesHeard(at(1300)));
  EXPECT_EQ(heard, (std::vector<double>{150}));
}

}  // namespace
