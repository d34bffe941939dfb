// Listens to the real program on a busy machine: two CPU hogs at normal
// priority take both cores while "PARIS" is typed at the title, on
// PulseAudio and on PipeWire, once as root (which gets real-time priority)
// and once as an ordinary user (which does not). Every element and gap must
// keep its length: an edge that the program hands to the sound late,
// because its thread woke late, bends an element by tens of milliseconds.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>

#include "e2e/harness/cpu_hogs.h"
#include "e2e/harness/listening_takes.h"
#include "e2e/harness/ordinary_user.h"
#include "e2e/harness/sound_server.h"
#include "e2e/harness/tmux_session.h"
#include "support/morse_rhythm.h"
#include "support/tone_demodulator.h"

namespace e2e {
namespace {

// A few milliseconds: far below a late wake-up's bend (one timer slack and
// more), above the wobble of a recording on a loaded machine.
constexpr double kToleranceSeconds = 0.003;
const std::vector<std::string_view> kParis = {".--.", ".-", ".-.", "..", "..."};

enum class RunAs { kRoot, kOrdinaryUser };

struct Case {
  const char* name;
  SoundRoute route;
  RunAs run_as;
};

// Names the case in test output instead of its bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// What one take heard wrong; empty when every element held.
std::string listenOnce(SoundRoute route, RunAs run_as) {
  SoundServer server({.route = route, .any_user = true});
  if (!server.ok()) return "no private sound server: " + server.error();
  OrdinaryUser learner;
  if (run_as == RunAs::kOrdinaryUser && !learner.ok()) return learner.error();
  auto capture = std::make_unique<SoundCapture>(server);
  if (!capture->ok()) return "nothing could be recorded";
  const CpuHogs hogs;
  TmuxSession session(
      {.command = run_as == RunAs::kOrdinaryUser ? learner.shellCommand() : std::string(),
       .environment = server.clientEnvironment(),
       .capture_stderr = true});
  if (!session.waitForTitle()) return "no title:\n" + session.screenText();
  session.sendText("PARIS");
  if (!session.waitForText("S \xe2\x88\x99\xe2\x88\x99\xe2\x88\x99")) {
    return "never keyed the word:\n" + session.screenText();
  }
  session.sendKeys({"Escape"});
  if (!session.waitForText("for $10.00 to:")) return "no closing screen:\n" + session.screenText();
  session.sendKeys({"Enter"});
  if (!session.waitForExit()) return "did not end";
  std::ostringstream problems;
  if (!session.stderrText().empty()) problems << "wrote: " << session.stderrText() << "\n";
  const std::size_t until = capture->size() + SoundServer::kRate / 5;
  session.waitFor([&] { return capture->size() >= until; });
  const ToneAnalysis heard = analyseTone(capture->stop(), SoundServer::kRate, kToneHertz);
  const RhythmComparison result = compareRhythm(heard.tones, expectedRhythm(kParis, kDotSeconds, 0),
                                                kDotSeconds, kToleranceSeconds);
  if (result.holes != 0) problems << result.holes << " breaks inside tones\n";
  if (!result.matched || !result.report.empty()) {
    problems << result.report << "heard:\n" << describeTones(heard.tones);
  }
  return problems.str();
}

class BusyMachineTest : public ::testing::TestWithParam<Case> {};

// A stall of the sound server itself, which no program can mend, is rare
// but not unknown on a shared machine: up to three takes, as the other
// listening tests allow. A program that bends an element one run in three
// still fails now and then; one that bends every run fails every time.
TEST_P(BusyMachineTest, NoElementBendsBesideTwoCpuHogs) {
  const Case& c = GetParam();
  if (c.run_as == RunAs::kOrdinaryUser) {
    const OrdinaryUser learner;
    if (!learner.ok()) GTEST_SKIP() << learner.error();
  }
  // A fault of the setup is a take gone wrong here too.
  const Take heard = listenInTakes(3, "exact", [&] {
    return Take{true, listenOnce(c.route, c.run_as)};
  });
  EXPECT_TRUE(heard.problems.empty()) << heard.problems;
}

// PipeWire at its own quantum, reached through its own socket.
INSTANTIATE_TEST_SUITE_P(
    Users, BusyMachineTest,
    ::testing::Values(Case{"PulseAudioRoot", SoundRoute::kPulseAudio, RunAs::kRoot},
                      Case{"PulseAudioOrdinaryUser", SoundRoute::kPulseAudio, RunAs::kOrdinaryUser},
                      Case{"PipeWireRoot", SoundRoute::kPipeWire, RunAs::kRoot},
                      Case{"PipeWireOrdinaryUser", SoundRoute::kPipeWire, RunAs::kOrdinaryUser}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
