#include "console/terminal/sound/server_player.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "support/fakes.h"
#include "support/tone_demodulator.h"

namespace {

using console::EdgeMailbox;
using console::FrameSource;
using console::ServerPlayer;
using console::ServerStream;
using console::ServerStreamOpener;
using console::SoundTiming;
using console::TimePoint;
using console::ToneEdge;
using e2e::HeardTone;
using std::chrono::milliseconds;
using testing_support::VirtualClock;

constexpr int kRate = 48000;
constexpr SoundTiming kTiming{milliseconds(10), milliseconds(200)};

TimePoint at(double ms) {
  return TimePoint{} + std::chrono::duration_cast<TimePoint::duration>(
                           std::chrono::duration<double, std::milli>(ms));
}
double msOf(TimePoint t) {
  return std::chrono::duration<double, std::milli>(t.time_since_epoch()).count();
}

// A sound server on the virtual clock that pulls its frames: a cycle every
// `quantum` frames of its own clock, whose first frame the listener hears
// one quantum after the cycle's moment, as the server tells the stream.
// What the listener hears is kept at its moment. It can be made to refuse
// streams, to accept one and never run its cycles, to run a cycle of ours
// too late (its frames, and all after them, are then heard a cycle later),
// or to go away under an open stream.
class FakeServer {
 public:
  explicit FakeServer(VirtualClock& clock) : clock_(clock) {}

  std::size_t quantum = 512;
  bool available = true;
  bool runs_cycles = true;
  std::set<long long> late_cycles;
  // Cycles whose report says their frames are heard 8 ms later than they
  // are, as a jittery interpolated report may.
  std::set<long long> odd_reports;
  // Its timing reckoned from replies rather than its own clock; before the
  // cycle `corrected_from`, its reports say every frame is heard
  // `correction_ms` earlier than it is, and from then on they are right,
  // the sound itself unmoved: a better guess.
  bool exact_timing = true;
  long long corrected_from = -1;
  double correction_ms = 0;
  // From this moment to that the server runs no cycle at all (stopped).
  TimePoint still_from = TimePoint::max();
  TimePoint still_until = TimePoint::max();

  ServerStreamOpener opener() {
    return [this](FrameSource& source, std::function<void()> changed, std::string& why_not) {
      ++opened;
      if (!available) {
        why_not = "no server answered";
        return std::unique_ptr<ServerStream>();
      }
      auto stream = std::make_unique<Stream>(*this, source, std::move(changed));
      stream_ = stream.get();
      return std::unique_ptr<ServerStream>(std::move(stream));
    };
  }

  // Runs the cycles due up to the clock's present on the open stream.
  void runCycles() {
    const double seconds_per_cycle = double(quantum) / kRate;
    while (true) {
      const long long next = cycle_ + 1;
      const TimePoint due = at(next * seconds_per_cycle * 1000);
      if (due > clock_.now()) break;
      cycle_ = next;
      if (!stream_ || !stream_->active || !runs_cycles || gone_) continue;
      if (due >= still_from && due < still_until) continue;
      if (late_cycles.count(cycle_)) extra_cycles_ += 1;
      const TimePoint first_heard = at((cycle_ + 1 + extra_cycles_) * seconds_per_cycle * 1000);
      std::vector<std::int16_t> frames(quantum);
      const double told_ms = (odd_reports.count(cycle_) ? 8 : 0) +
                             (corrected_from >= 0 && cycle_ < corrected_from ? -correction_ms : 0);
      stream_->source.render(frames,
                             first_heard + std::chrono::duration_cast<TimePoint::duration>(
                                               std::chrono::duration<double, std::milli>(told_ms)));
      const auto first = static_cast<std::size_t>(std::llround(msOf(first_heard) * kRate / 1000));
      if (heard_.size() < first + frames.size()) heard_.resize(first + frames.size());
      std::copy(frames.begin(), frames.end(), heard_.begin() + static_cast<std::ptrdiff_t>(first));
      ++cycles_run;
    }
  }
  TimePoint nextCycle() const { return at((cycle_ + 1) * double(quantum) / kRate * 1000); }

  // The server goes away under its streams, and may come back later.
  void goAway() {
    gone_ = true;
    available = false;
    if (stream_) stream_->changed();
  }
  void comeBack() {
    gone_ = false;
    available = true;
    extra_cycles_ = 0;
  }

  std::vector<HeardTone> tonesHeard() const { return e2e::analyseTone(heard_, kRate, 750).tones; }
  bool streamOpen() const { return stream_ != nullptr; }
  bool streamActive() const { return stream_ && stream_->active; }

  int opened = 0;
  int deactivations = 0;
  int missed_cycle_calls = 0;
  long long cycles_run = 0;

 private:
  struct Stream final : ServerStream {
    Stream(FakeServer& server, FrameSource& source, std::function<void()> changed)
        : server(server), source(source), changed(std::move(changed)) {}
    ~Stream() override { server.stream_ = nullptr; }
    void setActive(bool on) override {
      if (active && !on) ++server.deactivations;
      active = on;
    }
    void missedCycle() override { ++server.missed_cycle_calls; }
    std::string problem() const override {
      return server.gone_ ? "the server went away" : std::string();
    }
    unsigned rate() const override { return kRate; }
    bool timingIsExact() const override { return server.exact_timing; }

    FakeServer& server;
    FrameSource& source;
    std::function<void()> changed;
    bool active = true;
  };

  VirtualClock& clock_;
  Stream* stream_ = nullptr;
  long long cycle_ = 0;
  long long extra_cycles_ = 0;
  bool gone_ = false;
  std::vector<std::int16_t> heard_;
};

// The life thread and the server's cycles on one virtual clock: the test's
// thread pushes each scripted edge when the main thread would have, takes
// the life's steps, and runs the server's cycles as the clock reaches them.
struct Rig {
  VirtualClock clock;
  FakeServer server{clock};
  EdgeMailbox edges;
  ServerPlayer player{server.opener(), clock, edges, kTiming};

  struct Push {
    TimePoint when;
    ToneEdge edge;
  };
  std::deque<Push> script;
  double timeline_end = 0;

  // A key typed at `ms` after a wait for the user, keyed as the main
  // thread keys it: the wait told first, then each edge pushed the
  // look-ahead before its stamp but not before the key came. Returns the
  // stamps of its tone-ons.
  std::vector<double> typed(const std::string& code, double ms) {
    script.push_back({at(ms), {ToneEdge::Kind::kResumed, at(ms), 0, at(timeline_end)}});
    return keyed(code, ms, ms);
  }
  // The next character typed ahead: keyed from where the last one ended,
  // with no wait between.
  std::vector<double> typedAhead(const std::string& code) {
    return keyed(code, timeline_end, timeline_end - 200);
  }
  // Each element's edges pushed the look-ahead before its stamp, but not
  // before `arrived`.
  std::vector<double> keyed(const std::string& code, double ms, double arrived) {
    std::vector<double> ons;
    double t = ms;
    for (char element : code) {
      const double length = element == '-' ? 450 : 150;
      script.push_back({at(std::max(arrived, t - 200)), {ToneEdge::Kind::kOn, at(t), 750}});
      script.push_back(
          {at(std::max(arrived, t + length - 200)), {ToneEdge::Kind::kOff, at(t + length), 0}});
      ons.push_back(t);
      t += length + 150;
    }
    timeline_end = t - 150 + 450;
    return ons;
  }

  void runUntil(double ms) {
    const TimePoint until = at(ms);
    while (clock.now() < until) {
      while (!script.empty() && script.front().when <= clock.now()) {
        edges.push(script.front().edge);
        script.pop_front();
      }
      const std::optional<ServerPlayer::Wait> wait = player.step();
      if (!wait) continue;
      TimePoint next = std::min(until, server.nextCycle());
      if (!script.empty()) next = std::min(next, script.front().when);
      if (wait->until) next = std::min(next, *wait->until);
      clock.sleepUntil(std::max(next, clock.now()));
      server.runCycles();
    }
  }

  void open() {
    std::string why_not;
    ASSERT_TRUE(player.open(why_not)) << why_not;
    runUntil(msOf(clock.now()) + 100);
    ASSERT_EQ(player.state(), ServerPlayer::State::kStreaming);
  }

  // Every tone heard, its start against its stamp: the delays from stamp
  // to sound.
  std::vector<double> delaysMs(const std::vector<double>& ons) const {
    const std::vector<HeardTone> tones = server.tonesHeard();
    std::vector<double> delays;
    for (std::size_t i = 0; i < tones.size() && i < ons.size(); ++i) {
      delays.push_back(tones[i].start * 1000 - ons[i]);
    }
    return delays;
  }
};

// Every element's length as keyed, to a tenth of a millisecond.
void expectWhole(const std::vector<HeardTone>& tones, const std::string& code) {
  ASSERT_EQ(tones.size(), code.size()) << e2e::describeTones(tones);
  for (std::size_t i = 0; i < tones.size(); ++i) {
    EXPECT_NEAR(tones[i].duration() * 1000, code[i] == '-' ? 450 : 150, 0.1) << i;
  }
}

class ServerPlayerQuantumTest : public ::testing::TestWithParam<std::size_t> {};

// A word typed ahead: every tone whole and every one at the same delay
// from its stamp, at any quantum the graph runs; the key read with nothing
// waiting sounds within the latency and a cycle; the display's moment is
// heard when the tone is.
TEST_P(ServerPlayerQuantumTest, EveryToneSoundsWholeAtOneDelayFromItsStamp) {
  Rig rig;
  rig.server.quantum = GetParam();
  rig.open();
  const double cycle_ms = 1000.0 * double(GetParam()) / kRate;
  const std::vector<double> ons = rig.typed(".-..-", 1000.3);
  rig.runUntil(4000);
  expectWhole(rig.server.tonesHeard(), ".-..-");
  const std::vector<double> delays = rig.delaysMs(ons);
  ASSERT_EQ(delays.size(), ons.size());
  for (double delay : delays) EXPECT_NEAR(delay, delays.front(), 0.05);
  // One cycle ahead of the sink, and the next cycle at most to wait for.
  EXPECT_LE(delays.front(), 2 * cycle_ms + 2.5 + 0.1);
  const std::optional<TimePoint> heard = rig.player.heardAt(at(ons[2]));
  ASSERT_TRUE(heard);
  EXPECT_NEAR(msOf(*heard) - ons[2], delays[2], 0.1);
}

INSTANTIATE_TEST_SUITE_P(Quanta, ServerPlayerQuantumTest, ::testing::Values(256, 512, 1024));

// After 5 s without a tone the stream idles (inactive or corked), and the
// next key wakes it: its first tone is as whole as any, and as soon.
TEST(ServerPlayerTest, IdlesAfterFiveSecondsAndTheNextKeySoundsAtOnce) {
  Rig rig;
  rig.open();
  const std::vector<double> first = rig.typed("-", 500);
  rig.runUntil(7000);
  EXPECT_EQ(rig.player.state(), ServerPlayer::State::kIdle);
  EXPECT_FALSE(rig.server.streamActive());
  EXPECT_EQ(rig.server.deactivations, 1);
  const long long cycles_idle = rig.server.cycles_run;
  rig.runUntil(9000);
  EXPECT_EQ(rig.server.cycles_run, cycles_idle) << "an idle stream runs no cycles";

  const std::vector<double> second = rig.typed(".-", 9000.7);
  rig.runUntil(11000);
  EXPECT_TRUE(rig.server.streamActive());
  const std::vector<HeardTone> tones = rig.server.tonesHeard();
  ASSERT_EQ(tones.size(), 3u) << e2e::describeTones(tones);
  expectWhole({tones.begin() + 1, tones.end()}, ".-");
  const double delay = tones[1].start * 1000 - second[0];
  EXPECT_LE(delay, 2 * 1000.0 * 512 / kRate + 2.5 + 0.1);
  EXPECT_NEAR(tones[2].start - tones[1].start, 0.300, 0.0001);
  EXPECT_EQ(rig.server.missed_cycle_calls, 0) << "waking from idle is no missed cycle";
}

// A cycle of ours too late for the server: the stream is asked for a
// larger quantum, the tones placed after it keep their rhythm, and none
// sounds in part.
TEST(ServerPlayerTest, AMissedCycleAsksForMoreAndKeepsEveryToneWhole) {
  Rig rig;
  rig.open();
  const double cycle_s = 512.0 / kRate;
  // A cycle in the silence between the first and the second dot of "..".
  rig.server.late_cycles.insert(std::llround((1.0 + 0.2) / cycle_s));
  rig.typed("..", 1000);
  rig.runUntil(3000);
  EXPECT_EQ(rig.server.missed_cycle_calls, 1);
  const std::vector<HeardTone> tones = rig.server.tonesHeard();
  expectWhole(tones, "..");
  ASSERT_EQ(tones.size(), 2u);
  EXPECT_NEAR(tones[1].start - tones[0].start, 0.300, 0.0001);
}

// A lone report far off the mark moves nothing: the tones around it keep
// their length and their rhythm.
TEST(ServerPlayerTest, ALoneOddReportMovesNothing) {
  Rig rig;
  rig.open();
  const double cycle_s = 512.0 / kRate;
  for (double seconds : {1.1, 1.35, 1.5})
    rig.server.odd_reports.insert(std::llround(seconds / cycle_s));
  rig.typed("-.", 1000);
  rig.runUntil(3000);
  const std::vector<HeardTone> tones = rig.server.tonesHeard();
  expectWhole(tones, "-.");
  ASSERT_EQ(tones.size(), 2u);
  EXPECT_NEAR(tones[1].start - tones[0].start, 0.600, 0.0001);
  EXPECT_EQ(rig.server.missed_cycle_calls, 0);
}

// Reckoned timing corrected in the middle of a character by 40 ms: the
// character keeps every tone's length and the word its rhythm (the step
// waits for a silence and goes into the burst's delay), and the next word
// after a wait is placed by the better guess.
TEST(ServerPlayerTest, AReckonedLineCorrectedMidWordWaitsForItsEnd) {
  Rig rig;
  rig.server.exact_timing = false;
  rig.server.correction_ms = 40;
  rig.server.corrected_from = std::llround(1.4 / (512.0 / kRate));
  rig.open();
  rig.typed("-.-", 1000);
  rig.typedAhead(".");
  const std::vector<double> next = rig.typed("..", 5000);
  rig.runUntil(7000);
  const std::vector<HeardTone> tones = rig.server.tonesHeard();
  expectWhole(tones, "-.-...");
  ASSERT_EQ(tones.size(), 6u);
  EXPECT_NEAR(tones[1].start - tones[0].start, 0.600, 0.0001);
  EXPECT_NEAR(tones[2].start - tones[1].start, 0.300, 0.0001);
  // The step is taken where nothing sounded, between the characters.
  EXPECT_NEAR(tones[3].start - tones[2].start, 0.900, 0.0001);
  EXPECT_NEAR(tones[5].start - tones[4].start, 0.300, 0.0001);
  const std::optional<TimePoint> heard = rig.player.heardAt(at(next[0]));
  ASSERT_TRUE(heard);
  EXPECT_NEAR(msOf(*heard), tones[4].start * 1000, 0.1) << "the next word is where it is heard";
}

// A server that stands still for 3 s (stopped) holds up nothing: nobody
// waits meanwhile for the sound, the keys typed meanwhile are left out
// whole, the next key sounds at once, and the notice tells the stretch.
TEST(ServerPlayerTest, AServerThatStoodStillLeavesOutWhatCameMeanwhile) {
  Rig rig;
  rig.open();
  rig.server.still_from = at(1000);
  rig.server.still_until = at(4000);
  rig.typed(".", 2000);
  rig.typed(".", 3000);
  rig.runUntil(3500);
  EXPECT_EQ(rig.player.heardAt(at(3100)), at(3100));
  const std::vector<double> after = rig.typed("-", 5000);
  rig.runUntil(7000);
  const std::vector<HeardTone> tones = rig.server.tonesHeard();
  expectWhole(tones, "-");
  ASSERT_EQ(tones.size(), 1u);
  EXPECT_LE(tones[0].start * 1000 - after[0], 2 * 1000.0 * 512 / kRate + 2.5 + 0.1);
  const std::string notice = rig.player.lossNotice();
  EXPECT_EQ(notice.rfind("the sound was lost for part of the run: from 1.0 s to 4.0 s after the "
                         "start (the sound server stopped answering; 2 tones left out).",
                         0),
            0u)
      << notice;
}

// A server gone under the stream: the loss is noted and the stream closed;
// it comes back by the next key after the server does, and the notice
// tells from when to when.
TEST(ServerPlayerTest, AServerThatWentAwayIsFoundAgainAndTheLossTold) {
  Rig rig;
  rig.open();
  rig.typed(".", 500);
  rig.runUntil(1000);
  rig.server.goAway();
  rig.runUntil(1500);
  EXPECT_EQ(rig.player.state(), ServerPlayer::State::kLost);
  EXPECT_FALSE(rig.server.streamOpen());
  EXPECT_EQ(rig.player.heardAt(at(1600)), at(1600)) << "nothing waits for a lost sound";
  rig.server.comeBack();
  const std::vector<double> ons = rig.typed("-.", 5000);
  rig.runUntil(7000);
  EXPECT_EQ(rig.player.state(), ServerPlayer::State::kStreaming);
  const std::vector<HeardTone> tones = rig.server.tonesHeard();
  ASSERT_EQ(tones.size(), 3u) << e2e::describeTones(tones);
  expectWhole({tones.begin() + 1, tones.end()}, "-.");
  EXPECT_EQ(
      rig.player.lossNotice().rfind("the sound was lost for part of the run: from 1.0 s to ", 0),
      0u)
      << rig.player.lossNotice();
}

// No server at the start: silent, the notice says why; a server that
// comes later is found by the next key.
TEST(ServerPlayerTest, AServerThatComesLaterIsFoundByTheNextKey) {
  Rig rig;
  rig.server.available = false;
  std::string why_not;
  ASSERT_FALSE(rig.player.open(why_not));
  EXPECT_EQ(why_not, "no server answered");
  rig.player.keepLooking("no sound server answered");
  rig.runUntil(2000);
  EXPECT_EQ(rig.player.lossNotice(), "no sound: no sound server answered.");
  rig.server.available = true;
  rig.typed(".", 30000);
  rig.runUntil(32000);
  expectWhole(rig.server.tonesHeard(), ".");
  EXPECT_EQ(rig.player.lossNotice().rfind("no sound until ", 0), 0u) << rig.player.lossNotice();
}

// A server that takes the stream and never runs its cycles does not hold
// the start: within 2 s the stream is given up, the reason in words (and
// looked for again with the back-off of any loss).
TEST(ServerPlayerTest, AStreamThatNeverPlaysIsGivenUp) {
  Rig rig;
  rig.server.runs_cycles = false;
  std::string why_not;
  ASSERT_TRUE(rig.player.open(why_not));
  rig.runUntil(2100);
  EXPECT_EQ(rig.player.state(), ServerPlayer::State::kLost);
  EXPECT_FALSE(rig.server.streamOpen());
  EXPECT_NE(rig.player.lossNotice().find("did not start playing"), std::string::npos)
      << rig.player.lossNotice();
}

}  // namespace
