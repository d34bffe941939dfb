#include "console/sound/stream_player.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "support/fake_sound_device.h"

namespace {

using console::EdgeMailbox;
using console::SoundTiming;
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
  // `early_ms` before its stamp, as a main thread that runs ahead does.
  void tone(double on_ms, double length_ms, double early_ms = 0) {
    script.push_back({at(on_ms - early_ms), {ToneEdge::Kind::kOn, at(on_ms), 750}});
    script.push_back(
        {at(on_ms + length_ms - early_ms), {ToneEdge::Kind::kOff, at(on_ms + length_ms), 0}});
  }
  // The Morse code `code` keyed from `from_ms` with 150 ms dots.
  double keyed(const std::string& code, double from_ms, double early_ms = 0) {
    double t = from_ms;
    for (char element : code) {
      const double length = element == '-' ? 450 : 150;
      tone(t, length, early_ms);
      t += length + 150;
    }
    return t;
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

// Edges stamped while the stream opens wait for it; the whole burst then
// plays one constant delay later, so every tone and gap keeps its length.
// The latency holds the slack, a period, what the device queued and half a
// ramp; the burst's extra delay is how late its first edge was taken.
TEST(StreamPlayerTest, EdgesStampedWhileItOpensSoundInTheirRhythmOneDelayLater) {
  Rig rig;
  rig.keyed("-.-", 0);  // K, typed at the first moment
  rig.pushDue();
  rig.start();
  const TimePoint settled = rig.clock.now();
  ASSERT_EQ(rig.player.state(), StreamPlayer::State::kStreaming);
  rig.runUntil(3000);

  const std::vector<e2e::HeardTone> tones = rig.device.tonesHeard(at(0));
  EXPECT_EQ(rhythm(tones), (std::vector<double>{450, 150, 150, 150, 450}));
  // 10 ms slack, a 5 ms period, 20 ms buffer and 10 ms in the server, 2.5 ms
  // of half a ramp and 2 ms of margin.
  const double latency = 10 + 5 + 30 + 2.5 + 2;
  const double burst = msOf(settled) - 0 - 10;
  ASSERT_FALSE(tones.empty());
  EXPECT_NEAR(tones[0].start * 1e3, latency + burst, 0.1);
  EXPECT_NEAR(msOf(rig.player.delay()), latency + burst, 0.1);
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

  rig.keyed("..", 8000, 0);
  rig.runUntil(10000);
  EXPECT_EQ(rig.device.opened(), 2);
  const std::vector<e2e::HeardTone> tones = rig.device.tonesHeard(at(8000));
  EXPECT_EQ(rhythm(tones), (std::vector<double>{150, 150, 150}));
  EXPECT_EQ(heard_before, 1u);
}

// The first burst's delay holds for every key typed ahead within it, and
// shrinks back across the next wait of the timeline by no more than the
// wait lasted beyond what was stamped: after a wait for the user the key
// sounds at the latency again, and no keyed silence is ever shortened.
TEST(StreamPlayerTest, TheBurstDelayShrinksBackOnlyAcrossAWait) {
  Rig rig;
  const double latency = 49.5;
  rig.keyed("-.-", 0);  // K, typed while the stream opens
  rig.pushDue();
  rig.start();
  const double burst = msOf(rig.clock.now()) - 10;
  rig.keyed(".", 1800, 200);  // E, typed ahead: its timeline follows on at once
  // A late thread: the timeline went on 30 ms after its end (2400).
  rig.script.push_back({at(2430), {ToneEdge::Kind::kResumed, at(2430), 0, at(2400)}});
  rig.keyed(".", 2430, 0);
  // A wait for the user from 3030 to 5000.
  rig.script.push_back({at(5000), {ToneEdge::Kind::kResumed, at(5000), 0, at(3030)}});
  rig.keyed(".", 5000, 0);
  rig.runUntil(6000);

  const std::vector<e2e::HeardTone> tones = rig.device.tonesHeard(at(0));
  ASSERT_EQ(tones.size(), 6u);
  EXPECT_EQ(rhythm({tones.begin(), tones.begin() + 4}),
            (std::vector<double>{450, 150, 150, 150, 450, 450, 150}));
  EXPECT_NEAR(tones[3].start * 1e3, 1800 + latency + burst, 0.1) << "typed ahead: as delayed";
  EXPECT_NEAR(tones[4].start * 1e3, 2430 + latency + burst - 30, 0.1) << "30 ms less";
  EXPECT_NEAR(tones[5].start * 1e3, 5000 + latency, 0.1) << "back to the latency";
}

// What the display is told: nothing while an edge stamped at or before the
// moment waits for the stream, then the moment plus the delay its edges got;
// a moment before a wait keeps the delay it had.
TEST(StreamPlayerTest, AMomentIsHeardWithTheDelayOfItsEdges) {
  Rig rig;
  const double latency = 49.5;
  rig.edges.push({ToneEdge::Kind::kOn, at(100), 750});
  EXPECT_EQ(rig.player.heardAt(at(100)), std::nullopt);
  EXPECT_EQ(rig.player.heardAt(at(500)), std::nullopt);
  rig.edges.push({ToneEdge::Kind::kOff, at(250), 0});
  rig.start();
  EXPECT_EQ(rig.player.heardAt(at(250)), std::nullopt) << "settled, not yet placed";
  rig.runUntil(300);
  const double burst = msOf(rig.player.delay()) - latency;
  EXPECT_GT(burst, 0);
  ASSERT_TRUE(rig.player.heardAt(at(250)));
  EXPECT_NEAR(msOf(*rig.player.heardAt(at(250))), 250 + latency + burst, 0.01);

  rig.script.push_back({at(2000), {ToneEdge::Kind::kResumed, at(2000), 0, at(400)}});
  rig.tone(2000, 150);
  rig.runUntil(2100);
  EXPECT_NEAR(msOf(*rig.player.heardAt(at(2000))), 2000 + latency, 0.01);
  EXPECT_NEAR(msOf(*rig.player.heardAt(at(1000))), 1000 + latency + burst, 0.01);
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
            "the sound was lost for part of the run: from 1.0 s to 9.3 s after the start (the "
            "sound server went away).");
}

// A start that finds no device (a sound server that comes later) goes on
// looking with the back-off of a loss: 0.25, 0.5, 1, 2, then every 4 s.
// The look after the server came opens the stream, so the first key after
// it sounds in full; the notice says how long nothing sounded and why, and
// a later loss is told after it.
TEST(StreamPlayerTest, AStartWithNoDeviceKeepsLookingAndTheFirstKeyAfterItSounds) {
  Rig rig;
  rig.device.available = false;
  std::string why_not;
  ASSERT_FALSE(rig.player.start(why_not));
  rig.player.keepLooking("no sound server found");
  EXPECT_EQ(rig.player.lossNotice(), "no sound: no sound server found.");
  rig.runUntil(5000);
  rig.device.available = true;
  rig.runUntil(9000);
  const std::vector<TimePoint>& attempts = rig.device.attempts();
  ASSERT_EQ(attempts.size(), 6u);
  const double expected[] = {0, 250, 750, 1750, 3750, 7750};
  for (std::size_t i = 0; i < attempts.size(); ++i) {
    EXPECT_NEAR(msOf(attempts[i]), expected[i], 0.01) << "attempt " << i;
  }
  EXPECT_EQ(rig.device.open(), 1) << "found by the look at 7.75 s";

  rig.keyed(".-", 9000, 200);
  rig.runUntil(11000);
  EXPECT_EQ(rhythm(rig.device.tonesHeard(at(0))), (std::vector<double>{150, 150, 450}));
  EXPECT_EQ(rig.player.lossNotice(),
            "no sound until 7.9 s after the start (no sound server found), when the sound device "
            "first answered.");

  rig.device.lost_from = at(11500);
  rig.runUntil(12000);
  EXPECT_EQ(rig.player.lossNotice(),
            "no sound until 7.9 s after the start (no sound server found), when the sound device "
            "first answered. The sound was lost for part of the run: from 11.5 s after the start "
            "on (the sound server went away).");
}

// A key typed while the thread waits out the back-off makes it look at
// once: a server that came meanwhile is found by the key's first edge, and
// that key sounds in its rhythm, without waiting for the next look.
TEST(StreamPlayerTest, AKeyCutsTheWaitForADeviceThatCameMeanwhile) {
  Rig rig;
  rig.device.available = false;
  std::string why_not;
  ASSERT_FALSE(rig.player.start(why_not));
  rig.player.keepLooking("no sound server found");
  rig.runUntil(4000);  // the next look would be at 7.75 s
  rig.device.available = true;
  rig.keyed("..", 5200, 200);
  rig.runUntil(7000);
  ASSERT_EQ(rig.device.attempts().size(), 6u);
  EXPECT_NEAR(msOf(rig.device.attempts().back()), 5000, 0.01) << "as the key's first edge came";
  EXPECT_EQ(rhythm(rig.device.tonesHeard(at(0))), (std::vector<double>{150, 150, 150}));
}

// While nothing could answer (no server's socket to be seen) the looks of
// the back-off are passed over, without an opening, and the back-off runs
// on as if they had failed; a key tries, but no oftener than every 4 s.
// Once a server can be seen, a key tries at once and sounds.
TEST(StreamPlayerTest, WhileNothingCouldAnswerLooksArePassedOverAndKeysTryRarely) {
  Rig rig;
  rig.device.available = false;
  bool server_seen = false;
  rig.player.lookOnlyWhen([&] { return server_seen; });
  std::string why_not;
  ASSERT_FALSE(rig.player.start(why_not));
  rig.player.keepLooking("no sound server found");
  rig.tone(2000, 150);
  rig.tone(5000, 150);
  rig.runUntil(9500);
  server_seen = true;
  rig.device.available = true;
  rig.keyed(".", 10000, 200);
  rig.runUntil(11000);
  // Passed over: the looks at 0.25, 0.75, 1.75, 3.75 and 9 s, the key at
  // 2 s (too soon after the start's failure) and the second edge of the
  // key at 5 s; the key at 10 s tries as its first edge comes.
  std::vector<double> attempts;
  for (TimePoint attempt : rig.device.attempts()) attempts.push_back(msOf(attempt));
  EXPECT_EQ(attempts, (std::vector<double>{0, 5000, 9800}));
  EXPECT_EQ(rhythm(rig.device.tonesHeard(at(0))), (std::vector<double>{150}));
}

}  // namespace
