#include "console/terminal/sound/stream_player.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "console/terminal/sound/tone_generator.h"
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

  // A key typed at `ms` after a wait for the user, keyed as the main thread
  // keys it: the timeline's wait told first, then each edge pushed the
  // look-ahead before its stamp, but not before the key came. Returns where
  // the keying ends, a character gap after the last element.
  double typed(const std::string& code, double ms) {
    script.push_back({at(ms), {ToneEdge::Kind::kResumed, at(ms), 0, at(timeline_end)}});
    double t = ms;
    for (char element : code) {
      const double length = element == '-' ? 450 : 150;
      script.push_back({at(std::max(ms, t - 200)), {ToneEdge::Kind::kOn, at(t), 750}});
      script.push_back(
          {at(std::max(ms, t + length - 200)), {ToneEdge::Kind::kOff, at(t + length), 0}});
      t += length + 150;
    }
    timeline_end = t - 150 + 450;
    return timeline_end;
  }
  double timeline_end = 0;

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

// A key typed after a wait for the user sounds at the latency, and a period
// at most later (where the stream stood in its period when the key came).
void expectAtTheLatency(double tone_start_ms, double key_ms) {
  EXPECT_GE(tone_start_ms - key_ms, kLatencyMs - 0.1);
  EXPECT_LE(tone_start_ms - key_ms, kLatencyMs + 5.1);
}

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

// Through PipeWire the stream keeps two of its four 512-frame periods
// queued: a key waits behind those two (and the server), not the whole
// buffer, on the open stream as on one opened again after an idle, which
// starts as soon as its two periods are in; every tone and gap stays
// exact, and the device never runs dry.
TEST(StreamPlayerTest, AStreamKeptShortOfItsBufferPlaysSoonerAndExact) {
  struct Case {
    unsigned ahead_periods;
    double latency_ms;  // queued once a period is free, the server, half a ramp
    double after_idle_ms;
  };
  constexpr double kPeriodMs = 512 / 48.0;
  const Case cases[] = {
      {0, 4 * kPeriodMs - kPeriodMs + 10 + 2.5, 2 * kPeriodMs},
      {2, 2 * kPeriodMs - kPeriodMs + 10 + 2.5, 2 * kPeriodMs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ahead_periods);
    Rig rig;
    rig.device.period_frames = 512;
    rig.device.size_for = [&c](console::StreamSize size) {
      size = console::streamSizeFor("ALSA <-> PipeWire PCM I/O Plugin", true, size);
      size.ahead_periods = c.ahead_periods;
      return size;
    };
    rig.start();
    rig.typed("-.-", 1000);
    rig.keyRead("..", 8000, 8000);
    rig.runUntil(10000);
    EXPECT_EQ(rig.device.opened(), 2);

    std::vector<e2e::HeardTone> open = rig.device.tonesHeard(at(1000));
    ASSERT_EQ(open.size(), 5u);
    open.resize(3);
    EXPECT_EQ(rhythm(open), (std::vector<double>{450, 150, 150, 150, 450}));
    // The rig hands an edge over at the step after it came, so up to two
    // periods, not one, may pass before it is taken.
    EXPECT_GE(open[0].start * 1e3, c.latency_ms - 0.1);
    EXPECT_LE(open[0].start * 1e3, c.latency_ms + 2 * kPeriodMs + 0.1);
    const std::vector<e2e::HeardTone> again = rig.device.tonesHeard(at(8000));
    EXPECT_EQ(rhythm(again), (std::vector<double>{150, 150, 150}));
    ASSERT_FALSE(again.empty());
    EXPECT_NEAR(again[0].start * 1e3, c.after_idle_ms + c.latency_ms, 0.1);
  }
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
// was lost, why, and how many tones were left out.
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
            "sound server went away; 1 tone left out).");
}

// The loss spans a notice states, in seconds after the start, and the
// tones it says were left out.
struct StatedLoss {
  std::vector<std::pair<double, double>> spans;
  int tones_left_out = 0;
};
StatedLoss statedLoss(const std::string& notice) {
  StatedLoss stated;
  for (std::size_t at = notice.find("from "); at != std::string::npos;
       at = notice.find("from ", at + 1)) {
    double from = 0, to = 0;
    if (std::sscanf(notice.c_str() + at, "from %lf s to %lf s", &from, &to) == 2) {
      stated.spans.push_back({from, to});
    }
  }
  for (std::size_t at = notice.find(" left out"); at != std::string::npos;
       at = notice.find(" left out", at + 1)) {
    const std::size_t number_end = notice.rfind(" tone", at);
    const std::size_t number_start = notice.find_last_not_of("0123456789", number_end - 1) + 1;
    stated.tones_left_out += std::atoi(notice.c_str() + number_start);
  }
  return stated;
}

// A server that stops answering for longer than a second while the learner
// goes on typing: the stream is lost as the write waits, its close hangs
// until the server answers again, and the keys typed meanwhile (whose
// moments have long passed) are dropped whole, not played a stall late.
// The first key after it waits only for the stream to open, the one after a
// pause sounds at the usual latency, and the notice states the silence
// heard and counts what was left out.
TEST(StreamPlayerTest, AStallDropsWhatCameMeanwhileAndTheNextKeySoundsOnTime) {
  for (const double stall_ms : {3000.0, 30000.0}) {
    SCOPED_TRACE(stall_ms);
    Rig rig;
    rig.device.hides_underruns = true;
    rig.start();
    rig.typed(".", 500);
    const double stall_end = 1000 + stall_ms;
    rig.device.stall_from = at(1000);
    rig.device.stall_until = at(stall_end);
    int typed_in_stall = 0;
    for (double t = 1300; t < stall_end; t += 700, ++typed_in_stall) rig.typed(".", t);
    const double first_back = stall_end + 300;
    rig.typed(".", first_back);
    const double later = first_back + 2000;
    rig.typed("-", later);
    rig.runUntil(later + 1000);

    const std::vector<e2e::HeardTone> tones = rig.device.tonesHeard(at(0));
    ASSERT_EQ(tones.size(), 3u) << e2e::describeTones(tones);
    expectAtTheLatency(tones[0].start * 1e3, 500);
    EXPECT_NEAR(tones[1].duration() * 1e3, 150, 0.01);
    EXPECT_NEAR(tones[2].duration() * 1e3, 450, 0.01);
    const double first_delay = tones[1].start * 1e3 - first_back;
    EXPECT_GE(first_delay, kLatencyMs - 0.1);
    EXPECT_LT(first_delay, kLatencyMs + 250) << "no more than an opening after an idle";
    expectAtTheLatency(tones[2].start * 1e3, later);

    const std::string notice = rig.player.lossNotice();
    const StatedLoss stated = statedLoss(notice);
    ASSERT_EQ(stated.spans.size(), 1u) << notice;
    EXPECT_NEAR(stated.spans[0].first, 1.0, 0.05) << notice;
    const double heard_silence = tones[1].start - 1.0;
    const double stated_loss = stated.spans[0].second - stated.spans[0].first;
    EXPECT_NEAR(stated_loss, heard_silence, 0.1 * heard_silence) << notice;
    EXPECT_EQ(stated.tones_left_out, typed_in_stall) << notice;
  }
}

// A stall shorter than a second: the write waits and the stream goes on.
// A device that then breaks off and says so, and one that plays on without
// owning up (ALSA's pulse plugin), both play later frames later than the
// stream clock had them: the link is set afresh, so the next key sounds at
// the usual latency, not a stall late; the notice tells of the stretch.
TEST(StreamPlayerTest, AShortStallLeavesNoLag) {
  for (const bool hides_underruns : {false, true}) {
    SCOPED_TRACE(hides_underruns ? "hides its underruns" : "owns up to its underruns");
    Rig rig;
    rig.device.hides_underruns = hides_underruns;
    rig.start();
    rig.typed(".", 500);
    rig.device.stall_from = at(1000);
    rig.device.stall_until = at(1600);
    rig.typed("-", 2000);
    rig.typed("..", 4000);
    rig.runUntil(5000);

    const std::vector<e2e::HeardTone> tones = rig.device.tonesHeard(at(0));
    ASSERT_EQ(tones.size(), 4u) << e2e::describeTones(tones);
    expectAtTheLatency(tones[1].start * 1e3, 2000);
    expectAtTheLatency(tones[2].start * 1e3, 4000);
    EXPECT_EQ(rhythm({tones.begin() + 2, tones.end()}), (std::vector<double>{150, 150, 150}));
    EXPECT_NEAR(tones[1].duration() * 1e3, 450, 0.01);
    const StatedLoss stated = statedLoss(rig.player.lossNotice());
    ASSERT_EQ(stated.spans.size(), 1u) << rig.player.lossNotice();
    EXPECT_NEAR(stated.spans[0].second - stated.spans[0].first, 0.6, 0.1)
        << rig.player.lossNotice();
  }
}

// The whole program frozen for 3 s in the middle of a dash (SIGSTOP, a
// debugger, a paused machine): the clock jumps with no thread running, the
// device runs dry. When it resumes, the tone does not go on: nothing ends
// it in time (the main thread, frozen too, stamps its off only then, after
// telling that the timeline jumped past the dash's end), so it ends at
// once, and the next key sounds at the usual latency.
TEST(StreamPlayerTest, AFreezeNeverLeavesAToneOnPastItsStampedEnd) {
  for (const bool hides_underruns : {false, true}) {
    SCOPED_TRACE(hides_underruns ? "hides its underruns" : "owns up to its underruns");
    Rig rig;
    rig.device.hides_underruns = hides_underruns;
    rig.start();
    rig.script.push_back({at(1000), {ToneEdge::Kind::kOn, at(1000), 750}});
    rig.runUntil(1225);
    rig.clock.sleepUntil(at(4225));  // frozen
    rig.script.push_back({at(4225), {ToneEdge::Kind::kResumed, at(4225), 0, at(1450)}});
    rig.script.push_back({at(4225), {ToneEdge::Kind::kOff, at(4225), 0}});
    rig.timeline_end = 4675;
    rig.typed(".", 6000);
    rig.runUntil(7000);

    const std::vector<e2e::HeardTone> tones = rig.device.tonesHeard(at(0));
    ASSERT_EQ(tones.size(), 2u) << e2e::describeTones(tones);
    EXPECT_LT(tones[0].end * 1e3, 1300) << "the dash goes on after the freeze";
    expectAtTheLatency(tones[1].start * 1e3, 6000);
    EXPECT_NEAR(tones[1].duration() * 1e3, 150, 0.01);
  }
}

// The first opening: a slow one (a busy server, half a second) still plays
// the keys typed while it opened, whole, in their rhythm; one that hangs for
// seconds (a server that does not answer) leaves out the keys typed until
// the look-ahead before it ended, and the notice tells of it.
TEST(StreamPlayerTest, KeysTypedWhileItOpensWaitUnlessTheOpeningHung) {
  const struct {
    double open_ms;
    std::size_t heard;
    const char* notice;
  } cases[] = {
      {500, 2, ""},
      {5000, 1,
       "the sound was lost for part of the run: from 0.0 s to 5.2 s after the start (the sound "
       "device did not answer as it opened; 1 tone left out)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.open_ms);
    Rig rig;
    rig.device.open_takes = milliseconds(static_cast<int>(c.open_ms));
    rig.typed("-", 100);
    // The second key comes after the first, and the look-ahead less a dot
    // before the opening ends.
    const double last = std::max(1000.0, c.open_ms - 150);
    rig.typed(".", last);
    // Pushed while the sound thread opens: the mailbox holds them.
    for (const Rig::Push& push : rig.script) rig.edges.push(push.edge);
    rig.script.clear();
    rig.start();
    rig.runUntil(c.open_ms + 2000);
    const std::vector<e2e::HeardTone> tones = rig.device.tonesHeard(at(0));
    ASSERT_EQ(tones.size(), c.heard) << e2e::describeTones(tones);
    EXPECT_NEAR(tones.back().duration() * 1e3, 150, 0.01);
    if (c.heard == 2) {
      EXPECT_EQ(rhythm(tones), (std::vector<double>{450, last - 550, 150}));
    }
    EXPECT_EQ(rig.player.lossNotice(), c.notice);
  }
}

// A server that goes away for good while the learner goes on typing: the
// thread keeps trying, at once for each key and on the back-off between,
// drops every edge that waited for an opening that failed, holds no stream
// and ends at once; the notice says since when the sound was lost and how
// many tones were left out.
TEST(StreamPlayerTest, ADropThatNeverReturnsLeavesOutEveryKeyAndSaysSo) {
  Rig rig;
  rig.start();
  rig.typed(".", 500);
  rig.device.lost_from = at(1000);
  rig.device.available = false;
  int typed_after = 0;
  for (double t = 1300; t < 20000; t += 700, ++typed_after) rig.typed(".", t);
  rig.runUntil(21000);

  EXPECT_EQ(rig.device.tonesHeard(at(0)).size(), 1u);
  EXPECT_EQ(rig.player.state(), StreamPlayer::State::kLost);
  EXPECT_EQ(rig.device.open(), 0);
  EXPECT_EQ(rig.edges.front(), nullptr) << "nothing left waiting";
  EXPECT_LE(rig.device.attempts().size(), std::size_t(1 + 2 * typed_after + 10));
  EXPECT_EQ(rig.player.lossNotice(),
            "the sound was lost for part of the run: from 1.0 s after the start on (the sound "
            "server went away; " +
                std::to_string(typed_after) + " tones left out).");
  // While the sound is lost a key's moment is never heard: the end, which
  // waits for the last one, does not wait for it.
  rig.typed(".", 21500);
  EXPECT_EQ(rig.player.heardAt(at(21500)), at(21500));
  const TimePoint before = rig.clock.now();
  rig.player.finish();
  EXPECT_EQ(rig.clock.now(), before);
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

// Ctrl-Break takes back a key keyed ahead: "a" keyed ahead to 2200 ms, "b"
// from there, its edges pushed 200 ms before their stamps. A take-back from
// 2200 ms that comes before b's first tone is placed leaves only a's two
// tones; one that comes as b's tone already sounds (stamped 2200, heard from
// 2227.5) ends it at once. Nothing is left sounding either way.
TEST(StreamPlayerTest, ATakeBackWithdrawsTheEdgesFromItsMomentOn) {
  struct Case {
    const char* name;
    double pushed_ms;
    std::size_t tones;
  } cases[] = {
      {"before the first is placed", 2100, 2},
      {"as it sounds", 2240, 3},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.start();
    rig.keyed(".-", 1000, 200);
    rig.keyed("-...", 2200, 200);
    std::erase_if(rig.script, [&](const Rig::Push& push) { return push.when >= at(c.pushed_ms); });
    rig.script.push_back({at(c.pushed_ms), {ToneEdge::Kind::kTakeBack, at(2200), 0}});
    rig.runUntil(8000);
    EXPECT_EQ(rig.device.open(), 0) << c.name << ": closed after 5 s without a tone";

    const std::vector<e2e::HeardTone> tones = rig.device.tonesHeard(at(0));
    ASSERT_EQ(tones.size(), c.tones) << c.name;
    EXPECT_EQ(rhythm({tones.begin(), tones.begin() + 2}), (std::vector<double>{150, 150, 450}))
        << c.name;
    if (c.tones > 2) {
      EXPECT_NEAR(tones[2].start * 1e3, 2200 + kLatencyMs, 0.1) << c.name;
      EXPECT_LE(tones[2].end * 1e3, c.pushed_ms + kLatencyMs + 5.1) << c.name;
    }
  }
}

// A take-back ends the tone that sounds at its moment; where the tone
// generator is full, all of it before that moment (a stray off, then short
// tones that leave the last one on), that end cannot be queued, and the
// closing notice says so.
TEST(StreamPlayerTest, ATakeBackWhoseToneEndFindsNoRoomIsTold) {
  Rig rig;
  rig.start();
  rig.script.push_back({at(1000), {ToneEdge::Kind::kOff, at(1000), 0}});
  for (std::size_t i = 1; i < console::ToneGenerator::kMaxPendingEdges; ++i) {
    const bool on = i % 2 == 1;
    rig.script.push_back(
        {at(1000),
         {on ? ToneEdge::Kind::kOn : ToneEdge::Kind::kOff, at(1000 + 20.0 * i), on ? 750 : 0}});
  }
  rig.script.push_back({at(1000), {ToneEdge::Kind::kTakeBack, at(3000), 0}});
  rig.runUntil(1100);
  EXPECT_EQ(rig.player.lossNotice(),
            "1 tone end was left out for want of room among the edges waiting to sound.");
}

}  // namespace
