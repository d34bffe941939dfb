// Listens to the real program: it runs in a real terminal and plays through
// ALSA's default device to a private sound server, whose output is recorded
// and measured against the rhythm the learner should hear.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "support/morse_rhythm.h"
#include "e2e/harness/sound_server.h"
#include "e2e/harness/tmux_session.h"
#include "support/tone_demodulator.h"

namespace e2e {
namespace {

constexpr double kDotSeconds = 0.150;
constexpr double kSpaceSeconds = 0.450;
constexpr double kToneHertz = 750;
// Far tighter than a period of any sound device (5 to 20 ms) and than a
// ramp that eats into its tone (2.5 ms at each end).
constexpr double kToleranceSeconds = 0.0015;

// What one take heard wrong, if anything.
struct Take {
  bool could_listen = true;  // false: no server or recorder, a fault of the setup
  std::string problems;      // empty when every check held
};

// "R" (shown first) leaves the title screen and is the first key keyed; then
// a small letter (sounded first), a space and another small letter, typed
// ahead so that the program keys them back to back. The whole run is
// recorded from a fresh private sound server and measured.
Take listenToOneTake() {
  SoundServer server;
  if (!server.ok()) {
    return {false, "cannot start a private sound server to listen with: " + server.error()};
  }
  SoundCapture capture(server);
  if (!capture.ok()) return {false, "parec recorded nothing from the private sound server"};

  std::ostringstream problems;
  TmuxSession session({.environment = server.clientEnvironment(), .capture_stderr = true});
  auto wait = [&](bool reached, const char* what) {
    if (!reached) problems << "never " << what << ":\n" << session.screenText() << "\n";
    return reached;
  };
  if (!wait(session.waitForText("Press any key to continue"), "showed the title")) {
    return {true, problems.str()};
  }
  session.sendText("R");
  session.sendText("e t");
  if (!wait(session.waitForText("t -"), "keyed the word")) return {true, problems.str()};
  session.sendKeys({"Escape"});
  if (!wait(session.waitForText("for $10.00 to:"), "showed the closing screen")) {
    return {true, problems.str()};
  }
  session.sendKeys({"Enter"});
  if (!wait(session.waitForExit(), "ended")) return {true, problems.str()};
  if (session.exitStatus() != 0) problems << "exit status " << *session.exitStatus() << "\n";
  if (!session.stderrText().empty()) {
    problems << "ALSA or the program wrote to the terminal: " << session.stderrText() << "\n";
  }

  // A little more silence after the end, so that the last tone is complete.
  const std::size_t until = capture.size() + SoundServer::kRate / 5;
  session.waitFor([&] { return capture.size() >= until; });
  const std::vector<std::int16_t> samples = capture.stop();

  const ToneAnalysis heard = analyseTone(samples, SoundServer::kRate, kToneHertz);
  if (heard.steady_amplitude <= 1000) return {true, problems.str() + "nothing was heard\n"};
  if (std::fabs(heard.hertz - kToneHertz) > 0.01) problems << "pitch " << heard.hertz << " Hz\n";
  for (const HeardTone& tone : heard.tones) {
    if (std::fabs(tone.level - heard.steady_amplitude) > 0.01 * heard.steady_amplitude) {
      problems << "tone at " << tone.start << " s is not at full level\n";
    }
    if (std::fabs(tone.rise_seconds - 0.00295) > 0.0002) {
      problems << "tone at " << tone.start << " s rises in " << tone.rise_seconds << " s\n";
    }
  }

  const std::vector<Interval> expected =
      expectedRhythm({".-.", ".", "", "-"}, kDotSeconds, kSpaceSeconds);
  const RhythmComparison result =
      compareRhythm(heard.tones, expected, kDotSeconds, kToleranceSeconds);
  if (result.holes != 0) problems << result.holes << " breaks inside tones (underruns)\n";
  if (!result.matched || !result.report.empty()) {
    problems << result.report << "heard:\n" << describeTones(heard.tones);
  }
  return {true, problems.str()};
}

// Every tone and gap to within a fraction of a millisecond, at the exact
// pitch. A shared machine may now and then stall the sound server itself
// for longer than any buffer covers, so a take that went wrong is listened
// to again, up to three takes; a program that quantises its edges to the
// device's period or shortens its tones with its ramps fails every take.
TEST(SoundTest, TheLearnerHearsTheExactRhythmAtTheExactPitch) {
  constexpr int kTakes = 3;
  std::string reports;
  for (int take = 1; take <= kTakes; ++take) {
    const Take heard = listenToOneTake();
    ASSERT_TRUE(heard.could_listen) << heard.problems;
    if (heard.problems.empty()) {
      if (take > 1) std::cout << "exact on take " << take << "; before it:\n" << reports;
      return;
    }
    reports += "take " + std::to_string(take) + ":\n" + heard.problems;
  }
  ADD_FAILURE() << "no take out of " << kTakes << " was exact:\n" << reports;
}

// With no sound server and no sound card, the program keys in silence and,
// once the terminal is given back, says in one line why nothing was heard;
// ALSA's own complaints never reach the terminal.
TEST(SoundTest, WithoutAnySoundOutputItKeysSilentlyAndSaysWhy) {
  char folder[] = "/tmp/keywarbler-nosound-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  std::ofstream(std::string(folder) + "/client.conf") << "autospawn = no\n";
  {
    TmuxSession session(
        {.environment = {{"XDG_RUNTIME_DIR", folder},
                         {"PULSE_CLIENTCONFIG", std::string(folder) + "/client.conf"}},
         .capture_stderr = true});
    ASSERT_TRUE(session.waitForText("Press any key to continue")) << session.screenText();
    session.sendText("E");
    ASSERT_TRUE(session.waitForText("E \xe2\x88\x99")) << session.screenText();
    session.sendKeys({"Escape"});
    ASSERT_TRUE(session.waitForText("for $10.00 to:")) << session.screenText();
    session.sendKeys({"Enter"});
    ASSERT_TRUE(session.waitForExit()) << session.screenText();
    EXPECT_EQ(session.exitStatus(), 0);
    const std::string error = session.stderrText();
    EXPECT_EQ(error.rfind("keywarbler: no sound: ", 0), 0u) << error;
    EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace e2e
