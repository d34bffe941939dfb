// Listens to the native PulseAudio stream on real private servers
// (PulseAudio, and PipeWire's pipewire-pulse): every frame it is asked for
// is heard when the stream says, nothing is lost, corking stops the asking,
// and a server that dies or stops never holds the program.
#include "console/terminal/sound/pulse_stream.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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

double millisecondsBetween(TimePoint from, TimePoint to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// Sets a server's client variables in this process for as long as it lives
// (PULSE_SERVER unset unless they name it), and puts the old ones back.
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

// Renders silence, and a tone of a set length from the first frame stamped
// at or after a moment the test picks; notes when each tone was stamped to
// begin and when the stream last asked for frames.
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
  std::optional<TimePoint> lastHeard() {
    std::lock_guard<std::mutex> lock(mutex_);
    return last_heard_;
  }

  void render(std::span<std::int16_t> out, TimePoint first_heard) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++requests_;
    latencies_ms.push_back(millisecondsBetween(Clock::now(), first_heard));
    if (getenv("KW_NEG") && latencies_ms.back() < 0) { static TimePoint t0 = Clock::now(); std::fprintf(stderr, "NEG at %.1f lat %.2f n %zu\n", millisecondsBetween(t0, Clock::now()), latencies_ms.back(), latencies_ms.size()); }
    for (std::size_t i = 0; i < out.size(); ++i) {
      const TimePoint heard =
          first_heard + std::chrono::duration_cast<Clock::duration>(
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
    last_heard_ = first_heard;
  }

 private:
  std::mutex mutex_;
  std::optional<TimePoint> moment_;
  std::size_t tone_frames_ = 0;
  std::size_t remaining_ = 0;
  double phase_ = 0;
  std::vector<TimePoint> began_;
  std::uint64_t requests_ = 0;
  std::optional<TimePoint> last_heard_;
 public:
  std::vector<double> latencies_ms;
};

// What `changed` was told, for a test to wait on.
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
template <typename Done>
bool waitUntil(Done done, milliseconds bound = milliseconds(5000)) {
  const auto deadline = Clock::now() + bound;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(milliseconds(5));
  }
  return true;
}

// A private server of the test's route, its recording, and the stream
// opened on it with the server's client variables.
struct OpenStream {
  explicit OpenStream(SoundRoute route) : server({.route = route, .min_quantum = envQ(), .max_quantum = envQ()}) {}
  static int envQ() { return getenv("KW_Q") ? atoi(getenv("KW_Q")) : 0; }

  // Starts the server, the recording when `record`, and the stream.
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
    if (!stream) return "the stream did not open: " + why_not;
    return "";
  }
  // Waits until frames stamped `after` past `moment` have been asked for.
  bool heardPast(TimePoint moment, milliseconds after) {
    return waitUntil([&] {
      const std::optional<TimePoint> heard = source.lastHeard();
      return heard && *heard > moment + after;
    });
  }
  // When `seconds` into the recording was played.
  TimePoint recorded(double seconds) const {
    return capture->timeOfSample(0) + std::chrono::duration_cast<Clock::duration>(
                                          std::chrono::duration<double>(seconds));
  }

  SoundServer server;
  std::unique_ptr<SoundCapture> capture;
  ToneFromMoment source;
  ChangeSignal changed;
  TimePoint opened_at;
  std::unique_ptr<console::ServerStream> stream;
};

struct Route {
  const char* name;
  SoundRoute route;
};

void PrintTo(const Route& route, std::ostream* out) { *out << route.name; }

class PulseStreamTest : public ::testing::TestWithParam<Route> {};

// Listens in up to three takes (a shared machine may stall the server
// itself now and then) and fails with what each take heard wrong.
void listen(const std::function<Take()>& listen_once) {
  const Take heard = listenInTakes(3, "right", listen_once);
  ASSERT_TRUE(heard.could_listen) << heard.problems;
  EXPECT_TRUE(heard.problems.empty()) << heard.problems;
}

// A tone begun at the first frame stamped 300 ms after opening sounds
// when its stamp says, to within 2 ms (a stream that stamps the moment a
// frame is written, or leaves out the server's own buffer, is off by
// several ms); so does one after a second corked, whose stamps must not
// count the time the stream stood still.
TEST_P(PulseStreamTest, EveryToneSoundsWhenItsFirstFrameIsStamped) {
  listen([route = GetParam()] {
    OpenStream open(route.route);
    if (std::string failed = open.open(true); !failed.empty()) return Take{false, failed};
    std::ostringstream problems;
    open.source.toneFrom(open.opened_at + milliseconds(300), 0.2);
    if (!open.heardPast(open.opened_at + milliseconds(300), milliseconds(300))) {
      return Take{true, "the first tone was never rendered"};
    }
    open.stream->setActive(false);
    std::this_thread::sleep_for(milliseconds(1000));
    open.stream->setActive(true);
    const TimePoint uncorked_at = Clock::now();
    open.source.toneFrom(uncorked_at + milliseconds(300), 0.2);
    if (!open.heardPast(uncorked_at + milliseconds(300), milliseconds(300))) {
      return Take{true, "the tone after the cork was never rendered"};
    }
    std::this_thread::sleep_for(milliseconds(100));
    {
      std::vector<double> l = open.source.latencies_ms;
      std::sort(l.begin(), l.end());
      if (!l.empty()) std::fprintf(stderr, "XX latency min %.2f median %.2f max %.2f n %zu\n", l[0], l[l.size()/2], l.back(), l.size());
    }
    const std::vector<std::int16_t> samples = open.capture->stop();
    const ToneAnalysis heard = analyseTone(samples, SoundServer::kRate, kToneHertz);
    const std::vector<TimePoint> stamped = open.source.tonesBegan();
    if (heard.tones.size() != 2 || stamped.size() != 2) {
      problems << "heard " << heard.tones.size() << " tones, stamped " << stamped.size()
               << ":\n"
               << describeTones(heard.tones);
      return Take{true, problems.str()};
    }
    for (std::size_t i = 0; i < 2; ++i) {
      const double error_ms = millisecondsBetween(stamped[i], open.recorded(heard.tones[i].start));
      std::fprintf(stderr, "XX %s onset %zu error %.3f ms\n", route.name, i, error_ms);
      if (std::fabs(error_ms) > 2) {
        problems << (i == 0 ? "the first tone" : "the tone after the cork") << " sounded "
                 << error_ms << " ms after its stamp\n";
      }
    }
    return Take{true, problems.str()};
  });
}

// Three seconds of tone come back whole: no underflow, no dropped request
// and no frame written in the wrong place breaks it.
TEST_P(PulseStreamTest, ALongToneComesBackWhole) {
  listen([route = GetParam()] {
    OpenStream open(route.route);
    if (std::string failed = open.open(true); !failed.empty()) return Take{false, failed};
    const TimePoint start = open.opened_at + milliseconds(200);
    open.source.toneFrom(start, 3.0);
    if (!open.heardPast(start, milliseconds(3200))) {
      return Take{true, "the tone was never rendered to its end"};
    }
    std::this_thread::sleep_for(milliseconds(100));
    const ToneAnalysis heard = analyseTone(open.capture->stop(), SoundServer::kRate, kToneHertz);
    std::ostringstream problems;
    if (heard.tones.size() != 1 || std::fabs(heard.tones[0].duration() - 3.0) > 0.001) {
      problems << "the tone came back broken:\n" << describeTones(heard.tones);
    }
    return Take{true, problems.str()};
  });
}

// Corked, the stream asks for nothing (the server and its sink may idle);
// uncorked, it asks again at once.
TEST_P(PulseStreamTest, ACorkedStreamAsksForNothingUntilUncorked) {
  OpenStream open(GetParam().route);
  const std::string failed = open.open(false);
  ASSERT_TRUE(failed.empty()) << failed;
  ASSERT_TRUE(waitUntil([&] { return open.source.requests() > 10; }));

  open.stream->setActive(false);
  // A request already on its way when the cork was sent may still come.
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
  OpenStream open(GetParam().route);
  const std::string failed = open.open(false);
  ASSERT_TRUE(failed.empty()) << failed;
  ASSERT_TRUE(waitUntil([&] { return open.source.requests() > 10; }));
  EXPECT_EQ(open.stream->problem(), "");

  for (pid_t pid : open.server.pids()) kill(pid, SIGKILL);
  EXPECT_TRUE(open.changed.waitFor(milliseconds(2000)));
  EXPECT_NE(open.stream->problem().find("PulseAudio server"), std::string::npos)
      << open.stream->problem();

  const TimePoint closing = Clock::now();
  open.stream.reset();
  EXPECT_LT(millisecondsBetween(closing, Clock::now()), 1000);
}

// A stopped server (SIGSTOP, as a debugger or a frozen session leaves it)
// never holds the stream's close.
TEST_P(PulseStreamTest, AStoppedServerDoesNotHoldTheClose) {
  OpenStream open(GetParam().route);
  const std::string failed = open.open(false);
  ASSERT_TRUE(failed.empty()) << failed;
  ASSERT_TRUE(waitUntil([&] { return open.source.requests() > 10; }));

  const std::vector<pid_t> pids = open.server.pids();
  for (pid_t pid : pids) kill(pid, SIGSTOP);
  std::this_thread::sleep_for(milliseconds(100));
  const TimePoint closing = Clock::now();
  open.stream.reset();
  const double close_ms = millisecondsBetween(closing, Clock::now());
  for (pid_t pid : pids) kill(pid, SIGCONT);
  EXPECT_LT(close_ms, 1000);
}

const Route kServers[] = {
    {"PulseAudio", SoundRoute::kPulseAudio},
    {"PipeWirePulse", SoundRoute::kPipeWirePulse},
};

INSTANTIATE_TEST_SUITE_P(, PulseStreamTest, ::testing::ValuesIn(kServers),
                         [](const ::testing::TestParamInfo<Route>& info) {
                           return std::string(info.param.name);
                         });

// Where no server listens (a runtime folder without its socket, no
// PULSE_SERVER), the opening fails at once and says why; nothing is
// started in its place.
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
    stream = console::openPulseStream(source, [] {}, why_not);
  }
  EXPECT_LT(millisecondsBetween(opening, Clock::now()), 1000);
  EXPECT_EQ(stream, nullptr);
  EXPECT_NE(why_not.find("no PulseAudio server answered"), std::string::npos) << why_not;
  EXPECT_FALSE(std::filesystem::exists(std::string(folder) + "/pulse/native"));
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace e2e
