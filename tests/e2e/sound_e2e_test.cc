// Listens to the real program: it runs in a real terminal and plays through
// ALSA's default device to a private sound server, whose output is recorded
// and measured against the rhythm the learner should hear.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "e2e/morse_rhythm.h"
#include "e2e/sound_server.h"
#include "e2e/tmux_session.h"
#include "e2e/tone_demodulator.h"

namespace e2e {
namespace {

constexpr double kDotSeconds = 0.150;
constexpr double kSpaceSeconds = 0.450;
constexpr double kToneHertz = 750;
// Far tighter than a period of any sound device (5 to 20 ms) and than a
// ramp that eats into its tone (2.5 ms at each end).
constexpr double kToleranceSeconds = 0.0015;

// "R" (shown first) leaves the title screen and is the first key keyed; then
// a small letter (sounded first), a space and another small letter, typed
// ahead so that the program keys them back to back.
TEST(SoundTest, TheLearnerHearsTheExactRhythmAtTheExactPitch) {
  SoundServer server;
  ASSERT_TRUE(server.ok()) << "cannot start a private sound server to listen with: "
                           << server.error();
  SoundCapture capture(server);
  ASSERT_TRUE(capture.ok()) << "parec recorded nothing from the private sound server";

  TmuxSession session({.environment = server.clientEnvironment(), .capture_stderr = true});
  ASSERT_TRUE(session.waitForText("Press any key to continue")) << session.screenText();
  session.sendText("R");
  session.sendText("e t");
  ASSERT_TRUE(session.waitForText("t -")) << session.screenText();
  session.sendKeys({"Escape"});
  ASSERT_TRUE(session.waitForText("for $10.00 to:")) << session.screenText();
  session.sendKeys({"Enter"});
  ASSERT_TRUE(session.waitForExit()) << session.screenText();
  EXPECT_EQ(session.exitStatus(), 0);
  EXPECT_EQ(session.stderrText(), "") << "ALSA or the program wrote to the terminal";

  // A little more silence after the end, so that the last tone is complete.
  const std::size_t until = capture.size() + SoundServer::kRate / 5;
  ASSERT_TRUE(session.waitFor([&] { return capture.size() >= until; }));
  const std::vector<std::int16_t> samples = capture.stop();

  const ToneAnalysis heard = analyseTone(samples, SoundServer::kRate, kToneHertz);
  ASSERT_GT(heard.steady_amplitude, 1000) << "nothing was heard";
  EXPECT_NEAR(heard.hertz, kToneHertz, 0.01);
  for (const HeardTone& tone : heard.tones) {
    EXPECT_NEAR(tone.level, heard.steady_amplitude, 0.01 * heard.steady_amplitude)
        << "tone at " << tone.start << " s is not at full level";
    EXPECT_NEAR(tone.rise_seconds, 0.00295, 0.0002) << "tone at " << tone.start << " s";
  }

  const std::vector<Interval> expected =
      expectedRhythm({".-.", ".", "", "-"}, kDotSeconds, kSpaceSeconds);
  const RhythmComparison result =
      compareRhythm(heard.tones, expected, kDotSeconds, kToleranceSeconds);
  EXPECT_EQ(result.holes, 0) << "the sound broke off inside a tone (an underrun)";
  EXPECT_TRUE(result.matched && result.report.empty()) << result.report << "heard:\n"
                                                       << describeTones(heard.tones);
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
