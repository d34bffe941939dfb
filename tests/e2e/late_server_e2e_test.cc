// A sound server that starts after the program, as a login's sound service
// that comes up a moment late or a server started by hand: the real program,
// started with nothing at the server's address, keeps looking for it, and
// the key typed once it answers is heard in full; the notice after the end
// says how long there was no sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>

#include "e2e/harness/sound_server.h"
#include "e2e/harness/tmux_session.h"
#include "support/morse_rhythm.h"
#include "support/tone_demodulator.h"

namespace e2e {
namespace {

// Loose enough for a shared machine; the listening tests hold the rhythm to
// a fraction of a millisecond.
constexpr double kToleranceSeconds = 0.003;
// The program's back-off has reached a wait of 2 s by then.
constexpr std::chrono::seconds kServerComesAfter{3};
// The longest wait between two looks, and a start that is slow to answer.
constexpr std::chrono::seconds kFoundWithin{8};
// Takes of each case, at the most.
constexpr int kTakes = 3;

// When the key is typed once the server answers.
enum class KeyTyped {
  kAtOnce,            // before the program has looked again: the key makes it look
  kOnceItFoundServer  // after the program has found the server by itself
};

struct Case {
  const char* name;
  KeyTyped key;
};

// What went wrong in one take; empty when everything held. `could_listen`
// is false for a fault of the setup.
struct Take {
  bool could_listen = true;
  std::string problems;
};

// e and r, heard in their rhythm after the server came.
void checkHeard(const std::vector<std::int16_t>& samples, std::ostringstream& problems) {
  const ToneAnalysis heard = analyseTone(samples, SoundServer::kRate, kToneHertz);
  if (heard.steady_amplitude <= 1000) {
    problems << "nothing was heard after the server came\n";
    return;
  }
  const RhythmComparison rhythm = compareRhythm(
      heard.tones, expectedRhythm({".", ".-."}, kDotSeconds, 0), kDotSeconds, kToleranceSeconds);
  if (!rhythm.matched || !rhythm.report.empty() || rhythm.holes != 0) {
    problems << "e and r not heard in their rhythm (" << rhythm.holes
             << " holes): " << rhythm.report << "heard:\n"
             << describeTones(heard.tones);
  }
}

// One line after the end on how long there was no sound.
void checkTheNotice(const std::string& notice, std::ostringstream& problems) {
  if (notice.rfind("keywarbler: no sound until ", 0) != 0 ||
      notice.find("), when the sound device first answered.\n") == std::string::npos ||
      std::count(notice.begin(), notice.end(), '\n') != 1) {
    problems << "no one-line notice of the silent start: " << notice << "\n";
  }
}

// Once the server answers: e and r typed (`key` says when), then Esc and
// the closing screen's key; the problems so far, or a Take when it went no
// further.
std::optional<Take> keyOnceTheServerCame(TmuxSession& session, const SoundServer& server,
                                         KeyTyped key, std::ostringstream& problems) {
  if (key == KeyTyped::kOnceItFoundServer &&
      !session.waitFor([&] { return !server.playingStreams().empty(); }, kFoundWithin)) {
    problems << "never opened a stream on the server that came\n";
  }
  session.sendText("er");
  if (!session.waitForText("r \xe2\x88\x99-\xe2\x88\x99")) {
    return Take{true, problems.str() + "e and r were not keyed:\n" + session.screenText()};
  }
  session.sendKeys({"Escape"});
  if (!session.waitForText("for $10.00 to:")) {
    return Take{true, problems.str() + "no closing screen:\n" + session.screenText()};
  }
  session.sendKeys({"Enter"});
  if (!session.waitForExit()) return Take{true, problems.str() + "did not end"};
  return std::nullopt;
}

Take listenToOneTake(SoundRoute route, KeyTyped key) {
  SoundServer server({.route = route, .start_later = true});
  if (!server.ok()) return {false, "cannot prepare a private sound server: " + server.error()};
  std::ostringstream problems;
  TmuxSession session({.environment = server.clientEnvironment(), .capture_stderr = true});
  if (!session.waitForTitle()) return {true, "no title:\n" + session.screenText()};
  // Practice begins in silence.
  session.sendText("T");
  if (!session.waitForText("T -")) return {true, "T was not keyed:\n" + session.screenText()};
  std::this_thread::sleep_for(kServerComesAfter);

  if (!server.startLate()) return {false, "the sound server did not start: " + server.error()};
  auto capture = std::make_unique<SoundCapture>(server);
  if (!capture->ok()) return {false, "nothing could be recorded from the private server"};
  if (std::optional<Take> cut_short = keyOnceTheServerCame(session, server, key, problems)) {
    return *cut_short;
  }
  // A little more silence, so that the last tone is complete.
  const std::size_t until = capture->size() + SoundServer::kRate / 5;
  session.waitFor([&] { return capture->size() >= until; });
  checkHeard(capture->stop(), problems);
  checkTheNotice(session.stderrText(), problems);
  return {true, problems.str()};
}

struct Route {
  const char* name;
  SoundRoute route;
};

// Names the route in test output instead of its bytes.
void PrintTo(const Route& route, std::ostream* out) { *out << route.name; }

class LateServerTest : public testing::TestWithParam<Route> {};

// Whether the key comes before the program looks again or after it found
// the server by itself, the key is heard, in its rhythm. A shared machine
// may stall the server itself now and then (and a sanitized binary, whose
// warm-up on a server just started may then stand still for longer than the
// look-ahead, drops the first key as stale), so a take that went wrong is
// listened to again, up to three takes as in the other listening tests; a
// program that never finds the server fails every take.
TEST_P(LateServerTest, TheFirstKeyAfterTheServerStartsIsHeard) {
  const Case cases[] = {{"a key at once", KeyTyped::kAtOnce},
                        {"a key once the program found the server", KeyTyped::kOnceItFoundServer}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string reports;
    bool exact = false;
    for (int take = 1; take <= kTakes && !exact; ++take) {
      const Take heard = listenToOneTake(GetParam().route, c.key);
      if (!heard.could_listen) GTEST_SKIP() << heard.problems;
      exact = heard.problems.empty();
      reports += "take " + std::to_string(take) + ":\n" + heard.problems;
    }
    EXPECT_TRUE(exact) << reports;
  }
}

// A late PulseAudio, a late pipewire-pulse (its socket the only one the
// program is shown), and a late PipeWire with both its sockets, as a
// desktop's login brings it.
INSTANTIATE_TEST_SUITE_P(Routes, LateServerTest,
                         testing::Values(Route{"PulseAudio", SoundRoute::kPulseAudio},
                                         Route{"PipeWirePulse", SoundRoute::kPipeWirePulse},
                                         Route{"PipeWire", SoundRoute::kPipeWire}),
                         [](const testing::TestParamInfo<Route>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace e2e
