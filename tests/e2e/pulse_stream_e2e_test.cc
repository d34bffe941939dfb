// Listens to the native PulseAudio stream on real private servers
// (PulseAudio, and PipeWire's pipewire-pulse): every frame it is asked for
// is heard when the stream says, nothing is lost, corking stops the asking,
// and a server that dies or stops never holds the program.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "console/terminal/sound/pulse_stream.h"
#include "e2e/harness/listening_takes.h"
#include "e2e/harness/sound_server.h"
#include "support/tone_demodulator.h"

namespace e2e {
namespace {

using console::TimePoint;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr double kToneHertz = 750;
constexpr double kRate = SoundServer::kRate;
// Far tighter than a server's cycle (5 to 21 ms here) or its sink's
// latency, which a stream that leaves either out is off by.
constexpr double kOnsetToleranceMs = 2;

double millisecondsBetween(TimePoint from, TimePoint to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// Sets a server's client variables in this process while it lives
// (PULSE_SERVER unset unless they name it), then puts the old ones back.
class ClientEnvironment {
 public:
  explicit ClientEnvironment(const std::vector<std::pair<std::string, std::string>>& variables) {
    save("PULSE_SERVER");
    unsetenv("PULSE_SERVER");
    for (const auto& [name, value] : variables) {
      save(name);
      setenv(name.c_str(), value.c_str(), 1);
    }
  }
  ~ClientEnvironment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        unsetenv(it->first.c_str());
      }
    }
  }
  ClientEnvironment(const ClientEnvironment&) = delete;
  ClientEnvironment& operator=(const ClientEnvironment&) = delete;

 private:
  void save(const std::string& name) {
    const char* value = getenv(name.c_str());
    saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Renders silence, and a tone of a set length that begins sharply at the
// first frame stamped at or after a moment the test picks; notes the stamp
// of each tone's first frame, and how often the stream asked.
class ToneFromMoment final : public console::FrameSource {
 public:
  void toneFrom(TimePoint moment, double seconds) {
    std::lock_guard<std::mutex> lock(mutex_);
    moment_ = moment;
    tone_frames_ = static_cast<std::size_t>(seconds * kRate);
  }
  std::vector<TimePoint> tonesBegan() {
    std::lock_guard<std::mutex> lock(mutex_);
    return began_;
  }
  std::uint64_t requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }
  // Whether frames stamped later than `moment` were asked for.
  bool renderedPast(TimePoint moment) {
    std::lock_guard<std::mutex> lock(mutex_);
    return last_first_heard_ && *last_first_heard_ > moment;
  }

  void render(std::span<std::int16_t> out, TimePoint first_heard) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++requests_;
    last_first_heard_ = first_heard;
    for (std::size_t i = 0; i < out.size(); ++i) {
      const TimePoint heard = first_heard + std::chrono::duration_cast<Clock::duration>(
                                                std::chrono::duration<double>(double(i) / kRate));
      if (moment_ && heard >= *moment_) {
        moment_.reset();
        began_.push_back(heard);
        remaining_ = tone_frames_;
        phase_ = 0;
      }
      out[i] = 0;
      if (remaining_ > 0) {
        --remaining_;
        out[i] = static_cast<std::int16_t>(std::lround(12000 * std::sin(phase_)));
        phase_ += 2 * std::numbers::pi * kToneHertz / kRate;
      }
    }
  }

 private:
  std::mutex mutex_;
  std::optional<TimePoint> moment_;
  std::size_t tone_frames_ = 0;
  std::size_t remaining_ = 0;
  double phase_ = 0;
  std::vector<TimePoint> began_;
  std::uint64_t requests_ = 0;
  std::optional<TimePoint> last_first_heard_;
};

// Whether `changed` was called, for a test to wait on.
class ChangeSignal {
 public:
  std::function<void()> callback() {
    return [this] {
      std::lock_guard<std::mutex> lock(mutex_);
      changed_ = true;
      woken_.notify_all();
    };
  }
  bool waitFor(milliseconds bound) {
    std::unique_lock<std::mutex> lock(mutex_);
    return woken_.wait_for(lock, bound, [this] { return changed_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable woken_;
  bool changed_ = false;
};

// Polls `done` every 5 ms for up to `bound`; true once it holds.
bool waitUntil(const std::function<bool()>& done, milliseconds bound = milliseconds(5000)) {
  const auto deadline = Clock::now() + bound;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(milliseconds(5));
  }
  return true;
}

// The servers: PulseAudio, and pipewire-pulse on the graph cycle our
// stream asks for and on the long one of virtual machines. PipeWire's
// cycle is held fixed, so that the recording's samples keep their places.
struct Route {
  const char* name;
  SoundServerOptions options;
};

void PrintTo(const Route& route, std::ostream* out) { *out << route.name; }

const Route kServers[] = {
    {"PulseAudio", {.route = SoundRoute::kPulseAudio}},
    {"PipeWirePulse",
     {.route = SoundRoute::kPipeWirePulse, .min_quantum = 256, .max_quantum = 256}},
    {"PipeWirePulseQuantum1024",
     {.route = SoundRoute::kPipeWirePulse, .min_quantum = 1024, .max_quantum = 1024}},
};

// A private server, its recording when asked for, and the stream opened on
// it with the server's client variables.
struct OpenStream {
  explicit OpenStream(const SoundServerOptions& options) : server(options) {}

  // Empty when the server, the recording (with `record`) and the stream
  // all started; else what did not.
  std::string open(bool record) {
    if (!server.ok()) return "cannot start a private sound server: " + server.error();
    if (record) {
      capture = std::make_unique<SoundCapture>(server);
      if (!capture->ok()) return "nothing could be recorded from the private sound server";
    }
    ClientEnvironment environment(server.clientEnvironment());
    std::string why_not;
    opened_at = Clock::now();
    stream = console::openPulseStream(source, changed.callback(), why_not);
    return stream ? "" : "the stream did not open: " + why_not;
  }
  // When the sample `seconds` into the recording was played.
  TimePoint recorded(double seconds) const {
    return capture->timeOfSample(0) +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  }

  SoundServer server;
  std::unique_ptr<SoundCapture> capture;
  ToneFromMoment source;
  ChangeSignal changed;
  TimePoint opened_at;
  std::unique_ptr<console::ServerStream> stream;
};

class PulseStreamTest : public ::testing::TestWithParam<Route> {
 protected:
  // Opens the stream on a fresh server without recording, and waits until
  // it has asked for frames a few times.
  void openPlaying(OpenStream& open) {
    const std::string failed = open.open(false);
    ASSERT_TRUE(failed.empty()) << failed;
    ASSERT_TRUE(waitUntil([&] { return open.source.requests() > 10; }));
  }
};

// Listens in up to three takes (a shared machine may stall the server
// itself now and then) and fails with what each take heard wrong.
void listen(const std::function<Take()>& listen_once) {
  const Take heard = listenInTakes(3, "right", listen_once);
  ASSERT_TRUE(heard.could_listen) << heard.problems;
  EXPECT_TRUE(heard.problems.empty()) << heard.problems;
}

// One take: a tone from 300 ms after opening, a cork of a second, and a
// tone from 300 ms after uncorking, each placed in the recording against
// the stamp of its first frame.
Take listenToTonesAroundACork(const SoundServerOptions& options) {
  OpenStream open(options);
  if (std::string failed = open.open(true); !failed.empty()) return {false, failed};
  const TimePoint first = open.opened_at + milliseconds(300);
  open.source.toneFrom(first, 0.2);
  if (!waitUntil([&] { return open.source.renderedPast(first + milliseconds(300)); })) {
    return {true, "the first tone was never rendered to its end"};
  }
  open.stream->setActive(false);
  std::this_thread::sleep_for(milliseconds(1000));
  open.stream->setActive(true);
  const TimePoint second = Clock::now() + milliseconds(300);
  open.source.toneFrom(second, 0.2);
  if (!waitUntil([&] { return open.source.renderedPast(second + milliseconds(300)); })) {
    return {true, "the tone after the cork was never rendered to its end"};
  }
  std::this_thread::sleep_for(milliseconds(100));
  const ToneAnalysis heard = analyseTone(open.capture->stop(), SoundServer::kRate, kToneHertz);
  const std::vector<TimePoint> stamped = open.source.tonesBegan();
  std::ostringstream problems;
  if (heard.tones.size() != 2 || stamped.size() != 2) {
    problems << "heard " << heard.tones.size() << " tones of 2, stamped " << stamped.size() << ":\n"
             << describeTones(heard.tones);
    return {true, problems.str()};
  }
  const char* names[] = {"the first tone", "the tone after the cork"};
  for (std::size_t i = 0; i < 2; ++i) {
    const double late_ms = millisecondsBetween(stamped[i], open.recorded(heard.tones[i].start));
    if (std::fabs(late_ms) > kOnsetToleranceMs) {
      problems << names[i] << " began " << late_ms << " ms after its stamp\n";
    }
  }
  return {true, problems.str()};
}

// A tone's first frame sounds when its stamp says, to within 2 ms (a stream
// that stamps the moment a frame is written, leaves out the server's own
// buffer or its graph's cycles, is off by more); so does one after a second
// corked, whose stamps must not count the time the stream stood still.
TEST_P(PulseStreamTest, EveryToneBeginsWhenItsFirstFrameIsStamped) {
  listen([options = GetParam().options] { return listenToTonesAroundACork(options); });
}

// Three seconds of tone come back whole: no underflow, no request left
// unanswered and no frame written out of place breaks it.
TEST_P(PulseStreamTest, ALongToneComesBackWhole) {
  listen([options = GetParam().options]() -> Take {
    OpenStream open(options);
    if (std::string failed = open.open(true); !failed.empty()) return {false, failed};
    const TimePoint start = open.opened_at + milliseconds(200);
    open.source.toneFrom(start, 3.0);
    if (!waitUntil([&] { return open.source.renderedPast(start + milliseconds(3200)); })) {
      return {true, "the tone was never rendered to its end"};
    }
    std::this_thread::sleep_for(milliseconds(100));
    const ToneAnalysis heard = analyseTone(open.capture->stop(), SoundServer::kRate, kToneHertz);
    if (heard.tones.size() == 1 && std::fabs(heard.tones[0].duration() - 3.0) < 0.001) {
      return {true, ""};
    }
    return {true, "the tone came back broken:\n" + describeTones(heard.tones)};
  });
}

// Corked, the stream asks for nothing (the server and its sink may idle);
// uncorked, it asks again at once.
TEST_P(PulseStreamTest, ACorkedStreamAsksForNothingUntilUncorked) {
  OpenStream open(GetParam().options);
  ASSERT_NO_FATAL_FAILURE(openPlaying(open));

  open.stream->setActive(false);
  // A request on its way when the cork was sent may still come.
  std::this_thread::sleep_for(milliseconds(30));
  const std::uint64_t corked_requests = open.source.requests();
  std::this_thread::sleep_for(milliseconds(300));
  EXPECT_EQ(open.source.requests(), corked_requests);

  const TimePoint uncorked_at = Clock::now();
  open.stream->setActive(true);
  ASSERT_TRUE(waitUntil([&] { return open.source.requests() > corked_requests; }));
  EXPECT_LT(millisecondsBetween(uncorked_at, Clock::now()), 100);
}

// A server killed under the stream: the player is told, problem() says so
// in words, and the stream closes at once.
TEST_P(PulseStreamTest, AKilledServerIsReportedAndTheStreamClosesAtOnce) {
  OpenStream open(GetParam().options);
  ASSERT_NO_FATAL_FAILURE(openPlaying(open));
  EXPECT_EQ(open.stream->problem(), "");

  for (pid_t pid : open.server.pids()) kill(pid, SIGKILL);
  EXPECT_TRUE(open.changed.waitFor(milliseconds(2000)));
  EXPECT_EQ(open.stream->problem(), "the PulseAudio server went away");

  const TimePoint closing = Clock::now();
  open.stream.reset();
  EXPECT_LT(millisecondsBetween(closing, Clock::now()), 1000);
}

// A stopped server (SIGSTOP, as a debugger or a frozen session leaves it)
// holds neither the stream's close nor, since it still takes connections
// but answers none, a new opening beyond its bound.
TEST_P(PulseStreamTest, AStoppedServerHoldsNeitherTheCloseNorAnOpening) {
  OpenStream open(GetParam().options);
  ASSERT_NO_FATAL_FAILURE(openPlaying(open));

  const std::vector<pid_t> pids = open.server.pids();
  for (pid_t pid : pids) kill(pid, SIGSTOP);
  std::this_thread::sleep_for(milliseconds(100));
  const TimePoint closing = Clock::now();
  open.stream.reset();
  const double close_ms = millisecondsBetween(closing, Clock::now());

  ToneFromMoment source;
  std::string why_not;
  const TimePoint opening = Clock::now();
  std::unique_ptr<console::ServerStream> stream;
  {
    ClientEnvironment environment(open.server.clientEnvironment());
    stream = console::openPulseStream(
        source, [] {}, why_not);
  }
  const double open_ms = millisecondsBetween(opening, Clock::now());
  for (pid_t pid : pids) kill(pid, SIGCONT);

  EXPECT_LT(close_ms, 1000);
  EXPECT_EQ(stream, nullptr);
  EXPECT_LT(open_ms, 2500);
  EXPECT_EQ(why_not, "no PulseAudio server answered within 2 s");
}

INSTANTIATE_TEST_SUITE_P(, PulseStreamTest, ::testing::ValuesIn(kServers),
                         [](const ::testing::TestParamInfo<Route>& info) {
                           return std::string(info.param.name);
                         });

// Where no server listens (a runtime folder without its socket, no
// PULSE_SERVER), the opening fails at once and says why, and starts no
// server in its place.
TEST_F(PulseStreamTest, WithNoServerTheOpeningFailsAtOnceAndSaysWhy) {
  char folder[] = "/tmp/keywarbler-noserver-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  std::ofstream(std::string(folder) + "/client.conf") << "autospawn = no\n";
  ToneFromMoment source;
  std::string why_not;
  std::unique_ptr<console::ServerStream> stream;
  const TimePoint opening = Clock::now();
  {
    ClientEnvironment environment({{"XDG_RUNTIME_DIR", folder},
                                   {"HOME", folder},
                                   {"PULSE_CLIENTCONFIG", std::string(folder) + "/client.conf"}});
    stream = console::openPulseStream(
        source, [] {}, why_not);
  }
  EXPECT_LT(millisecondsBetween(opening, Clock::now()), 1000);
  EXPECT_EQ(stream, nullptr);
  EXPECT_EQ(why_not.rfind("no PulseAudio server answered: ", 0), 0u) << why_not;
  EXPECT_FALSE(std::filesystem::exists(std::string(folder) + "/pulse/native"));
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace e2e
