// The native PipeWire stream against a real private PipeWire: when its
// frames are heard (as the server's own recording of the sink places them),
// that none are lost, that an inactive stream asks for nothing, that a
// missed cycle raises the quantum, and that a server killed, stopped or
// missing never holds its caller.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <numbers>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "console/terminal/sound/pipewire_stream.h"
#include "e2e/harness/listening_takes.h"
#include "e2e/harness/sound_server.h"
#include "support/tone_demodulator.h"

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr double kToneHertz = 750;
constexpr double kAmplitude = 12000;
// A raised-cosine rise: half its amplitude is reached half-way through.
constexpr std::size_t kRampFrames = 240;
constexpr double kRampHalfSeconds = kRampFrames / 2.0 / SoundServer::kRate;
// Renders begin well after the stream has settled into the graph.
constexpr milliseconds kToneAfterOpening{300};

double secondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// Waits up to `timeout` for `done`, looking every millisecond.
template <typename Condition>
bool waitFor(Condition done, milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(milliseconds(1));
  }
  return true;
}

// Variables set in this process for as long as it lives, then put back as
// they were: the client library reads them as it connects.
class ScopedEnvironment {
 public:
  explicit ScopedEnvironment(const std::vector<std::pair<std::string, std::string>>& variables) {
    for (const auto& [name, value] : variables) {
      const char* old = getenv(name.c_str());
      saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
      setenv(name.c_str(), value.c_str(), 1);
    }
  }
  ~ScopedEnvironment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        unsetenv(it->first.c_str());
      }
    }
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Silence, then a 750 Hz tone of `tone_frames` (with a raised-cosine rise)
// from the first frame the stream says is heard at or after `tone_from`
// (never, for silence only: the time point's max); notes that frame's
// moment, and counts the renders and the cycles off (whose first frame the
// stream does not place where the previous cycle's last one ended: a cycle
// the graph ran without this stream).
class ToneSource final : public console::FrameSource {
 public:
  ToneSource(Clock::time_point tone_from, std::size_t tone_frames)
      : tone_from_(tone_from), tone_frames_(tone_frames) {}

  void render(std::span<std::int16_t> out, console::TimePoint first_heard) override {
    if (renders_.load() > 0 && std::chrono::abs(first_heard - next_heard_) > milliseconds(1)) {
      discontinuities_.fetch_add(1);
    }
    next_heard_ = first_heard + framesTime(out.size());
    last_cycle_frames_.store(out.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
      out[i] = sample(first_heard + framesTime(i));
    }
    renders_.fetch_add(1);
  }

  /// The moment the stream gave the tone's first frame; none until then.
  std::optional<Clock::time_point> onset() const {
    const std::int64_t ns = onset_ns_.load();
    if (ns == 0) return std::nullopt;
    return Clock::time_point(std::chrono::nanoseconds(ns));
  }
  int renders() const { return renders_.load(); }
  int discontinuities() const { return discontinuities_.load(); }
  std::size_t lastCycleFrames() const { return last_cycle_frames_.load(); }

 private:
  static Clock::duration framesTime(std::size_t frames) {
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(double(frames) / SoundServer::kRate));
  }

  std::int16_t sample(Clock::time_point heard) {
    if (toned_ == 0) {
      if (heard < tone_from_) return 0;
      onset_ns_.store(
          std::chrono::duration_cast<std::chrono::nanoseconds>(heard.time_since_epoch()).count());
    }
    if (toned_ >= tone_frames_) return 0;
    const std::size_t n = toned_++;
    const double rise =
        n < kRampFrames ? 0.5 - 0.5 * std::cos(std::numbers::pi * double(n) / kRampFrames) : 1;
    return static_cast<std::int16_t>(
        std::lround(kAmplitude * rise *
                    std::sin(2 * std::numbers::pi * kToneHertz * double(n) / SoundServer::kRate)));
  }

  const Clock::time_point tone_from_;
  const std::size_t tone_frames_;
  std::size_t toned_ = 0;
  console::TimePoint next_heard_{};
  std::atomic<std::int64_t> onset_ns_{0};
  std::atomic<int> renders_{0};
  std::atomic<int> discontinuities_{0};
  std::atomic<std::size_t> last_cycle_frames_{0};
};

// One private PipeWire as a desktop runs it (its socket where clients look),
// its variables set for the stream in this process.
class PipeWireStreamTest : public testing::TestWithParam<int> {
 public:
  // False (and the test skipped) when no private server could start. The
  // graph runs at `quantum` whatever the stream asks, or from `quantum` up
  // at what it asks when not `forced`.
  bool startServer(int quantum, bool forced = true) {
    server_.emplace(SoundServerOptions{.route = SoundRoute::kPipeWire,
                                       .min_quantum = quantum,
                                       .max_quantum = forced ? quantum : 0});
    if (!server_->ok()) return false;
    environment_.emplace(server_->clientEnvironment());
    return true;
  }
  const SoundServer& server() const { return *server_; }

 protected:
  std::unique_ptr<console::ServerStream> open(console::FrameSource& source) {
    std::string why_not;
    auto stream = console::openPipeWireStream(
        source, [this] { changes_.fetch_add(1); }, why_not);
    EXPECT_NE(stream, nullptr) << why_not;
    return stream;
  }

  void signalServer(int signal_number) {
    for (pid_t pid : server_->pids()) kill(pid, signal_number);
  }

  // Destroys the stream and says how long that took.
  static double secondsToDestroy(std::unique_ptr<console::ServerStream>& stream) {
    const auto before = Clock::now();
    stream.reset();
    return secondsBetween(before, Clock::now());
  }

  std::optional<SoundServer> server_;
  std::optional<ScopedEnvironment> environment_;
  std::atomic<int> changes_{0};
};

// What one take heard of a tone played through a fresh stream on a fresh
// server.
struct ToneTake {
  std::optional<Take> cut_short;  // set when the take heard nothing to measure
  ToneAnalysis heard;
  // The heard onset, less half the rise, minus the moment the stream gave
  // for the tone's first frame.
  double onset_error_seconds = 0;
  std::size_t cycle_frames = 0;
  int cycles_off = 0;
};

// Plays `tone_frames` of tone at a forced `quantum`, from 300 ms after
// opening, and measures the server's recording of it.
ToneTake playToneInOneTake(PipeWireStreamTest& test, int quantum, std::size_t tone_frames) {
  ToneTake take;
  if (!test.startServer(quantum)) {
    take.cut_short = Take{false, "no private PipeWire: " + test.server().error()};
    return take;
  }
  SoundCapture capture(test.server());
  if (!capture.ok()) {
    take.cut_short = Take{false, "the recording did not start"};
    return take;
  }
  ToneSource source(Clock::now() + kToneAfterOpening, tone_frames);
  std::string why_not;
  auto stream = console::openPipeWireStream(
      source, [] {}, why_not);
  if (stream == nullptr) {
    take.cut_short = Take{true, "the stream did not open: " + why_not};
    return take;
  }
  if (!waitFor([&] { return source.onset().has_value(); }, milliseconds(2000))) {
    take.cut_short = Take{true, "the stream never rendered past 300 ms"};
    return take;
  }
  std::this_thread::sleep_for(milliseconds(200) +
                              milliseconds(1000 * tone_frames / SoundServer::kRate));
  const std::vector<std::int16_t> recording = capture.stop();
  stream.reset();

  take.heard = analyseTone(recording, SoundServer::kRate, kToneHertz);
  take.cycle_frames = source.lastCycleFrames();
  take.cycles_off = source.discontinuities();
  if (!take.heard.tones.empty()) {
    const auto heard_at =
        capture.timeOfSample(0) + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(take.heard.tones[0].start));
    take.onset_error_seconds = secondsBetween(*source.onset(), heard_at) - kRampHalfSeconds;
  }
  return take;
}

// Takes that went wrong are listened to again, as a stalled server on a
// shared machine drops cycles of any client (pw-cat's too); a take that
// could not listen skips the test.
void expectRightInTakes(const std::string& right, const std::function<Take()>& listen_once) {
  const Take heard = listenInTakes(3, right, listen_once);
  if (!heard.could_listen) GTEST_SKIP() << heard.problems;
  EXPECT_TRUE(heard.problems.empty()) << heard.problems;
}

// The tone's first frame, stamped with the moment the stream says it is
// heard, rises through half its level in the server's recording of the sink
// at that moment plus half the ramp, at every quantum.
TEST_P(PipeWireStreamTest, FirstFrameIsHeardWhenTheStreamSays) {
  const int quantum = GetParam();
  expectRightInTakes("on time", [&] {
    const ToneTake take = playToneInOneTake(*this, quantum, SoundServer::kRate / 5);
    if (take.cut_short) return *take.cut_short;
    std::printf("quantum %d (cycles of %zu frames): heard %+.3f ms from the stamp, %d cycles off\n",
                quantum, take.cycle_frames, take.onset_error_seconds * 1e3, take.cycles_off);
    std::ostringstream problems;
    if (take.heard.tones.size() != 1) problems << "heard:\n" << describeTones(take.heard.tones);
    if (take.cycle_frames != std::size_t(quantum)) {
      problems << "cycles of " << take.cycle_frames << " frames\n";
    }
    if (std::fabs(take.onset_error_seconds) >= 0.002) {
      problems << "heard " << take.onset_error_seconds * 1e3 << " ms after the stamp\n";
    }
    return Take{true, problems.str()};
  });
}

INSTANTIATE_TEST_SUITE_P(, PipeWireStreamTest, testing::Values(256, 512, 1024),
                         [](const testing::TestParamInfo<int>& info) {
                           return "Quantum" + std::to_string(info.param);
                         });

// Three seconds of tone come back whole: no cycle without the stream's
// frames breaks it.
TEST_F(PipeWireStreamTest, ContinuousToneHasNoBreak) {
  expectRightInTakes("whole", [&] {
    const ToneTake take = playToneInOneTake(*this, 512, 3 * SoundServer::kRate);
    if (take.cut_short) return *take.cut_short;
    std::printf("3 s of tone: %zu pieces heard, %d cycles off\n", take.heard.tones.size(),
                take.cycles_off);
    // The tone ends without a ramp: it is heard from half-way up its rise.
    const bool whole = take.heard.tones.size() == 1 &&
                       std::fabs(take.heard.tones[0].duration() - (3.0 - kRampHalfSeconds)) < 0.001;
    return Take{true, whole ? "" : "heard:\n" + describeTones(take.heard.tones)};
  });
}

// Inactive, the stream asks for nothing; active again, it asks at once.
TEST_F(PipeWireStreamTest, InactiveAsksForNothingAndActiveAsksAgain) {
  if (!startServer(512)) GTEST_SKIP() << "no private PipeWire: " << server_->error();
  ToneSource source(Clock::time_point::max(), 0);
  auto stream = open(source);
  ASSERT_NE(stream, nullptr);
  ASSERT_TRUE(waitFor([&] { return source.renders() > 10; }, milliseconds(2000)));

  stream->setActive(false);
  const int before = source.renders();
  std::this_thread::sleep_for(milliseconds(300));
  EXPECT_EQ(source.renders(), before) << "asked for frames while inactive";

  const int inactive = source.renders();
  const auto activated = Clock::now();
  stream->setActive(true);
  ASSERT_TRUE(waitFor([&] { return source.renders() > inactive; }, milliseconds(1000)));
  const double waited = secondsBetween(activated, Clock::now());
  std::printf("asked again %.1f ms after activation\n", waited * 1e3);
  EXPECT_LT(waited, 0.1);
  EXPECT_EQ(stream->problem(), "");
}

// Each missed cycle doubles the quantum the stream asks for, up to 2048
// frames, and the graph follows.
TEST_F(PipeWireStreamTest, MissedCycleDoublesTheQuantumUpTo2048) {
  if (!startServer(256, /*forced=*/false)) {
    GTEST_SKIP() << "no private PipeWire: " << server_->error();
  }
  ToneSource source(Clock::time_point::max(), 0);
  auto stream = open(source);
  ASSERT_NE(stream, nullptr);
  ASSERT_TRUE(waitFor([&] { return source.lastCycleFrames() == 512; }, milliseconds(2000)))
      << "cycles of " << source.lastCycleFrames() << " frames at first";
  for (const std::size_t expected : {1024, 2048, 2048}) {
    stream->missedCycle();
    EXPECT_TRUE(waitFor([&] { return source.lastCycleFrames() == expected; }, milliseconds(1000)))
        << "cycles of " << source.lastCycleFrames() << " frames, not " << expected;
  }
  std::this_thread::sleep_for(milliseconds(200));
  EXPECT_EQ(source.lastCycleFrames(), 2048u);
}

// A server killed under an open stream: the stream says so in words, tells
// its owner, and still ends at once.
TEST_F(PipeWireStreamTest, KilledServerIsReportedAndDoesNotHoldTheEnd) {
  if (!startServer(512)) GTEST_SKIP() << "no private PipeWire: " << server_->error();
  ToneSource source(Clock::time_point::max(), 0);
  auto stream = open(source);
  ASSERT_NE(stream, nullptr);
  ASSERT_TRUE(waitFor([&] { return source.renders() > 0; }, milliseconds(2000)));
  EXPECT_EQ(changes_.load(), 0);

  const auto killed = Clock::now();
  signalServer(SIGKILL);
  EXPECT_TRUE(waitFor([&] { return changes_.load() > 0 && !stream->problem().empty(); },
                      milliseconds(2000)))
      << "the loss was not reported";
  const double reported = secondsBetween(killed, Clock::now());
  EXPECT_NE(stream->problem().find("PipeWire server went away"), std::string::npos)
      << stream->problem();
  const double destroyed = secondsToDestroy(stream);
  std::printf("server killed: reported in %.1f ms, destroyed in %.1f ms\n", reported * 1e3,
              destroyed * 1e3);
  EXPECT_LT(destroyed, 1.0);
}

// A server stopped (SIGSTOP) under an open stream does not hold its end.
TEST_F(PipeWireStreamTest, StoppedServerDoesNotHoldTheEnd) {
  if (!startServer(512)) GTEST_SKIP() << "no private PipeWire: " << server_->error();
  ToneSource source(Clock::time_point::max(), 0);
  auto stream = open(source);
  ASSERT_NE(stream, nullptr);
  ASSERT_TRUE(waitFor([&] { return source.renders() > 0; }, milliseconds(2000)));

  signalServer(SIGSTOP);
  const double seconds = secondsToDestroy(stream);
  signalServer(SIGCONT);
  std::printf("server stopped: destroyed in %.1f ms\n", seconds * 1e3);
  EXPECT_LT(seconds, 1.0);
}

// A server that takes the connection but never answers (stopped) fails the
// opening within its bound, with a reason.
TEST_F(PipeWireStreamTest, SilentServerFailsTheOpeningWithinItsBound) {
  if (!startServer(512)) GTEST_SKIP() << "no private PipeWire: " << server_->error();
  ToneSource source(Clock::time_point::max(), 0);
  std::string why_not;
  signalServer(SIGSTOP);
  const auto before = Clock::now();
  auto stream = console::openPipeWireStream(
      source, [] {}, why_not);
  const double seconds = secondsBetween(before, Clock::now());
  signalServer(SIGCONT);
  std::printf("silent server: \"%s\" in %.1f ms\n", why_not.c_str(), seconds * 1e3);
  EXPECT_EQ(stream, nullptr);
  EXPECT_LT(seconds, 2.5);
  EXPECT_NE(why_not.find("did not answer"), std::string::npos) << why_not;
}

// Where no server's socket is, opening fails at once and says why.
TEST_F(PipeWireStreamTest, NoServerFailsAtOnceWithAReason) {
  char folder[] = "/tmp/keywarbler-no-server-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  {
    ScopedEnvironment empty_runtime({{"XDG_RUNTIME_DIR", folder},
                                     {"PIPEWIRE_RUNTIME_DIR", folder},
                                     {"PIPEWIRE_REMOTE", "pipewire-0"}});
    ToneSource source(Clock::time_point::max(), 0);
    std::string why_not;
    const auto before = Clock::now();
    auto stream = console::openPipeWireStream(
        source, [] {}, why_not);
    const double seconds = secondsBetween(before, Clock::now());
    EXPECT_EQ(stream, nullptr);
    EXPECT_LT(seconds, 1.0);
    std::printf("no server: \"%s\" in %.1f ms\n", why_not.c_str(), seconds * 1e3);
    EXPECT_NE(why_not.find("no PipeWire server answered: "), std::string::npos) << why_not;
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace e2e
