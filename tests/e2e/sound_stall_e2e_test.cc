// A sound server that stops answering for a while (SIGSTOP, as a hung or
// overloaded server does) and then answers again, met by the real program
// in a real terminal: the keys typed meanwhile are left out, not played a
// stall late, and the next key sounds as soon after it as with the stream
// open; the notice after the end tells how long the sound was lost.
#include <gtest/gtest.h>
#include <signal.h>

#include <cmath>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/harness/key_to_tone.h"
#include "e2e/harness/sound_server.h"
#include "e2e/harness/tmux_session.h"

namespace e2e {
namespace {

using std::chrono::milliseconds;

constexpr milliseconds kStall{3000};
constexpr milliseconds kKeyApart{700};
// Time for the stream to come back after the server answers again: the
// close that hung returns, a reopening and its warm-up.
constexpr milliseconds kBackAfter{1500};
// Far above the key to tone of an open stream (30 to 70 ms) and of the
// first key after an idle (under 400 ms), far below the stall that a
// lagging stream adds.
constexpr double kOnTimeMs = 500;

// Tones heard, a hole of a few ms inside a tone not counted as a break:
// PipeWire through its own ALSA plugin plays with such holes for a while
// after its server was stopped and went on (a fault of its own, not the
// lag looked for here).
std::size_t tonesCounted(const std::vector<HeardTone>& tones) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < tones.size(); ++i) {
    if (i == 0 || tones[i].start - tones[i - 1].end > 0.020) ++count;
  }
  return count;
}

struct Route {
  const char* name;
  SoundRoute route;
};

// Names the route in test output instead of its bytes.
void PrintTo(const Route& route, std::ostream* out) { *out << route.name; }

class StalledServerTest : public testing::TestWithParam<Route> {};

TEST_P(StalledServerTest, TheNextKeyAfterAStallSoundsOnTime) {
  SoundServer server({.route = GetParam().route});
  if (!server.ok()) GTEST_SKIP() << "no private sound server: " << server.error();
  TmuxSession session({.environment = server.clientEnvironment(), .capture_stderr = true});
  ASSERT_TRUE(session.waitForTitle()) << session.screenText();
  session.sendKeys({"BSpace"});
  ASSERT_TRUE(session.waitForText("Press Esc to quit.")) << session.screenText();
  ASSERT_TRUE(session.waitFor([&] { return !server.playingStreams().empty(); }));
  std::this_thread::sleep_for(milliseconds(1000));

  signalServer(server, SIGSTOP);
  // The learner goes on typing while nothing sounds.
  for (int i = 0; i < 4; ++i) {
    std::this_thread::sleep_for(kStall / 4);
    session.sendText("E");
  }
  signalServer(server, SIGCONT);
  std::this_thread::sleep_for(kBackAfter);

  const KeysHeard after = keysToTones(server, session, {"E", "E", "E"}, kKeyApart);
  ASSERT_FALSE(after.sent.empty()) << "no recording";
  EXPECT_EQ(tonesCounted(after.tones), 3u) << "the keys typed in the stall are left out; heard:\n"
                                           << describeTones(after.tones);
  for (double ms : after.key_to_tone_ms) EXPECT_LT(ms, kOnTimeMs);  // NaN fails too

  session.sendKeys({"Escape"});
  ASSERT_TRUE(session.waitForText("for $10.00 to:")) << session.screenText();
  session.sendKeys({"Enter"});
  ASSERT_TRUE(session.waitForExit()) << session.screenText();
  const std::string notice = session.stderrText();
  const double stall = std::chrono::duration<double>(kStall).count();
  const double stated = statedLoss(notice);
  EXPECT_GT(stated, 0.9 * stall) << notice;
  EXPECT_LT(stated, stall + 1.0) << notice;
  EXPECT_NE(notice.find("left out"), std::string::npos) << notice;
}

// Each server the program may reach, and PipeWire by each of its ways in.
INSTANTIATE_TEST_SUITE_P(Routes, StalledServerTest,
                         ::testing::Values(Route{"PulseAudio", SoundRoute::kPulseAudio},
                                           Route{"PipeWire", SoundRoute::kPipeWire},
                                           Route{"PipeWirePulse", SoundRoute::kPipeWirePulse},
                                           Route{"PipeWireAlsa", SoundRoute::kPipeWireAlsa}),
                         [](const ::testing::TestParamInfo<Route>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace e2e
