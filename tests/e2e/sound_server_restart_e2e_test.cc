// The sound server restarted under the running program, as a package
// update or the user's service manager does it: every daemon stopped and
// started again. The tones that follow must come back whole, with no hole
// inside any of them, on every route a desktop has.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include "e2e/harness/listening_takes.h"
#include "e2e/harness/sound_server.h"
#include "e2e/harness/tmux_session.h"
#include "support/morse_rhythm.h"
#include "support/tone_demodulator.h"

namespace e2e {
namespace {

// Only the count of tones and the breaks inside them are judged here; the
// rhythm has the listening test.
constexpr double kAnyLength = 1.0;
constexpr std::chrono::milliseconds kLetterSounded{1000};

// "E" leaves the title and sounds on a fresh stream; once it has sounded,
// with the stream still open, the server is stopped (SIGTERM to each
// daemon, the last started first) and started again, and "S50" is typed:
// eight dots and five dashes, each a stretch in which a lost quantum would
// be heard as a break (an S heard as an H).
Take restartAndListen(SoundRoute route) {
  SoundServer server({.route = route});
  if (!server.ok()) return {false, "no private sound server: " + server.error()};
  TmuxSession session({.environment = server.clientEnvironment(), .capture_stderr = true});
  auto failed = [&](const char* what) { return Take{true, what + session.screenText()}; };
  if (!session.waitForTitle()) return failed("no title:\n");
  session.sendText("E");
  if (!session.waitForText("Press Esc to quit")) return failed("no practice screen:\n");
  if (!session.waitFor([&] { return !server.playingStreams().empty(); })) {
    return failed("no stream opened:\n");
  }
  std::this_thread::sleep_for(kLetterSounded);
  if (!server.restart(SIGTERM)) return {false, "the server did not start again: " + server.error()};

  auto capture = std::make_unique<SoundCapture>(server);
  if (!capture->ok()) return {false, "nothing could be recorded after the restart"};
  session.sendText("S50");
  if (!session.waitForText("0 -----")) return failed("the digits were not keyed:\n");
  session.sendKeys({"Escape"});
  if (!session.waitForText("for $10.00 to:")) return failed("no closing screen:\n");
  session.sendKeys({"Enter"});
  if (!session.waitForExit()) return failed("did not end:\n");
  const std::size_t until = capture->size() + SoundServer::kRate / 5;
  session.waitFor([&] { return capture->size() >= until; });
  const std::vector<std::int16_t> samples = capture->stop();

  const ToneAnalysis heard = analyseTone(samples, SoundServer::kRate, kToneHertz);
  if (heard.steady_amplitude <= 1000) return {true, "nothing was heard after the restart\n"};
  const RhythmComparison result = compareRhythm(
      heard.tones, expectedRhythm({"...", ".....", "-----"}, kDotSeconds, kSpaceSeconds),
      kDotSeconds, kAnyLength);
  std::string problems;
  if (result.holes != 0) problems += std::to_string(result.holes) + " breaks inside tones\n";
  if (!result.matched) problems += result.report;
  if (!problems.empty()) problems += "heard:\n" + describeTones(heard.tones);
  return {true, problems};
}

struct Route {
  const char* name;
  SoundRoute route;
};

void PrintTo(const Route& route, std::ostream* out) { *out << route.name; }

class SoundServerRestartTest : public testing::TestWithParam<Route> {};

// A shared machine may now and then hold a thread of the sound server or of
// its client for longer than any quantum (a hole that a fresh aplay meets
// as well), so a take with holes is listened to again, up to three takes; a
// stream that the restarted graph cannot keep fed has holes in every take.
TEST_P(SoundServerRestartTest, TonesComeBackWithoutHoles) {
  const Take heard =
      listenInTakes(3, "whole", [this] { return restartAndListen(GetParam().route); });
  ASSERT_TRUE(heard.could_listen) << heard.problems;
  EXPECT_TRUE(heard.problems.empty()) << heard.problems;
}

// PulseAudio is restarted the same way; PipeWire through each of its ways
// in (its own socket, pipewire-pulse's, ALSA's default device). The
// PipeWire routes are left out of the sanitizer runs by their names, as the
// listening test's are.
INSTANTIATE_TEST_SUITE_P(Routes, SoundServerRestartTest,
                         testing::Values(Route{"PulseAudio", SoundRoute::kPulseAudio},
                                         Route{"PipeWire", SoundRoute::kPipeWire},
                                         Route{"PipeWirePulse", SoundRoute::kPipeWirePulse},
                                         Route{"PipeWireAlsa", SoundRoute::kPipeWireAlsa}),
                         [](const testing::TestParamInfo<Route>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace e2e
