// Listens to the real program: it runs in a real terminal and plays to a
// private sound server by the route a desktop offers it (the server's own
// socket, or ALSA's default device), and the server's output is recorded
// and measured against the rhythm the learner should hear.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>

#include "e2e/harness/listening_takes.h"
#include "e2e/harness/sound_server.h"
#include "e2e/harness/tmux_session.h"
#include "support/morse_rhythm.h"
#include "support/tone_demodulator.h"

namespace e2e {
namespace {

// Far tighter than a period of any sound device (5 to 20 ms) and than a
// ramp that eats into its tone (2.5 ms at each end).
constexpr double kToleranceSeconds = 0.0015;

// What happens to the sound while the learner types.
enum class Scenario {
  kPlain,    // the title, then one word typed ahead
  kIdle,     // one letter, a wait until the stream no longer plays, then the word
  kRestart,  // one letter, the server killed and started again, then the word
};

// Checks what was heard of `codes` in `tones`: pitch, full level, the
// ramp's rise, and every tone and gap to within the tolerance, no holes.
void checkHeard(const std::vector<HeardTone>& tones, const ToneAnalysis& heard,
                const std::vector<std::string_view>& codes, const char* what,
                std::ostringstream& problems) {
  for (const HeardTone& tone : tones) {
    if (std::fabs(tone.level - heard.steady_amplitude) > 0.01 * heard.steady_amplitude) {
      problems << what << ": tone at " << tone.start << " s is not at full level\n";
    }
    if (std::fabs(tone.rise_seconds - 0.00295) > 0.0002) {
      problems << what << ": tone at " << tone.start << " s rises in " << tone.rise_seconds
               << " s\n";
    }
  }
  const std::vector<Interval> expected = expectedRhythm(codes, kDotSeconds, kSpaceSeconds);
  const RhythmComparison result = compareRhythm(tones, expected, kDotSeconds, kToleranceSeconds);
  if (result.holes != 0) problems << what << ": " << result.holes << " breaks inside tones\n";
  if (!result.matched || !result.report.empty()) {
    problems << what << ": " << result.report << "heard:\n" << describeTones(tones);
  }
}

// The tones of the first `count` elements, and the rest. The idle itself is
// seen on the server (the program's stream no longer plays), not in the
// recording: a PipeWire graph with nothing playing may stop feeding the
// capture, so the recording need not hold the silence between the two.
std::pair<std::vector<HeardTone>, std::vector<HeardTone>> splitAfter(
    const std::vector<HeardTone>& tones, std::size_t count) {
  if (tones.size() <= count) return {tones, {}};
  return {{tones.begin(), tones.begin() + static_cast<std::ptrdiff_t>(count)},
          {tones.begin() + static_cast<std::ptrdiff_t>(count), tones.end()}};
}

// One take under way: the private server, its recording, the program in
// its terminal, and what it did wrong so far.
struct TakeInProgress {
  SoundServer& server;
  std::unique_ptr<SoundCapture>& capture;
  TmuxSession& session;
  std::ostringstream problems;

  // Notes the screen when the program never did `what`.
  bool reached(bool reached, const char* what) {
    if (!reached) problems << "never " << what << ":\n" << session.screenText() << "\n";
    return reached;
  }
  Take heard() const { return {true, problems.str()}; }
};

// kIdle: the practice screen, then the stream played and went idle: closed,
// or left open but corked (PulseAudio) or inactive (PipeWire).
std::optional<Take> idleUntilTheStreamStops(TakeInProgress& take) {
  SoundServer& server = take.server;
  if (!take.reached(take.session.waitForText("Press Esc to quit"), "showed the practice screen")) {
    return take.heard();
  }
  // The stream stops once the tone has been silent for a while.
  take.session.waitFor([&] { return !server.playingStreams().empty(); });
  if (!take.reached(take.session.waitFor([&] { return server.playingStreams().empty(); },
                                         std::chrono::seconds(20)),
                    "stopped its sound stream when idle")) {
    return take.heard();
  }
  return std::nullopt;
}

// kRestart: the server killed and started again under the program; what
// was recorded before goes to `before_restart`.
std::optional<Take> restartTheServer(TakeInProgress& take,
                                     std::vector<std::int16_t>& before_restart) {
  SoundServer& server = take.server;
  std::unique_ptr<SoundCapture>& capture = take.capture;
  // Killed while the stream is open and the letter has sounded, as a
  // crash would.
  if (!take.reached(take.session.waitFor([&] { return !server.playingStreams().empty(); }),
                    "opened its sound stream")) {
    return take.heard();
  }
  const std::size_t sounded = capture->size() + 3 * SoundServer::kRate / 2;
  take.session.waitFor([&] { return capture->size() >= sounded; });
  before_restart = capture->stop();
  capture.reset();
  if (!server.restart()) {
    return Take{false, "the sound server did not start again: " + server.error()};
  }
  capture = std::make_unique<SoundCapture>(server);
  if (!capture->ok()) return Take{false, "nothing could be recorded after the restart"};
  return std::nullopt;
}

// The word typed ahead, then Esc and the closing screen's key: false when
// the program never got to its end.
bool keyTheWordAndEnd(TakeInProgress& take) {
  TmuxSession& session = take.session;
  session.sendText("e t");
  if (!take.reached(session.waitForText("t -"), "keyed the word")) return false;
  session.sendKeys({"Escape"});
  if (!take.reached(session.waitForText("for $10.00 to:"), "showed the closing screen")) {
    return false;
  }
  session.sendKeys({"Enter"});
  if (!take.reached(session.waitForExit(), "ended")) return false;
  if (session.exitStatus() != 0) take.problems << "exit status " << *session.exitStatus() << "\n";
  return true;
}

// What the program wrote once the terminal was given back: after a restart
// one line on the loss, else nothing.
void checkTheNotice(const std::string& error, Scenario scenario, std::ostringstream& problems) {
  if (scenario == Scenario::kRestart) {
    if (error.rfind("keywarbler: the sound was lost for part of the run: from ", 0) != 0 ||
        error.find(" to ") == std::string::npos ||
        std::count(error.begin(), error.end(), '\n') != 1) {
      problems << "no one-line notice of the sound lost and back: " << error << "\n";
    }
  } else if (!error.empty()) {
    problems << "ALSA or the program wrote to the terminal: " << error << "\n";
  }
}

// A little more silence after the end, so that the last tone is complete.
std::vector<std::int16_t> recordToTheEnd(TakeInProgress& take) {
  const std::size_t until = take.capture->size() + SoundServer::kRate / 5;
  take.session.waitFor([&] { return take.capture->size() >= until; });
  return take.capture->stop();
}

// The pitch and each part of the scenario's rhythm in what was recorded.
void measureHeard(const std::vector<std::int16_t>& samples,
                  const std::vector<std::int16_t>& before_restart, Scenario scenario,
                  std::ostringstream& problems) {
  const ToneAnalysis heard = analyseTone(samples, SoundServer::kRate, kToneHertz);
  if (heard.steady_amplitude <= 1000) {
    problems << "nothing was heard\n";
    return;
  }
  if (std::fabs(heard.hertz - kToneHertz) > 0.01) problems << "pitch " << heard.hertz << " Hz\n";
  switch (scenario) {
    case Scenario::kPlain:
      checkHeard(heard.tones, heard, {".-.", ".", "", "-"}, "the word", problems);
      break;
    case Scenario::kIdle: {
      const auto [first, after_idle] = splitAfter(heard.tones, 3);
      checkHeard(first, heard, {".-."}, "before the idle", problems);
      checkHeard(after_idle, heard, {".", "", "-"}, "after the idle", problems);
      break;
    }
    case Scenario::kRestart: {
      const ToneAnalysis first = analyseTone(before_restart, SoundServer::kRate, kToneHertz);
      checkHeard(first.tones, first, {".-."}, "before the restart", problems);
      checkHeard(heard.tones, heard, {".", "", "-"}, "after the restart", problems);
      break;
    }
  }
}

// "R" (shown first) leaves the title screen and is the first key keyed; then
// a small letter (sounded first), a space and another small letter, typed
// ahead so that the program keys them back to back. In kIdle and kRestart,
// something happens to the sound between the two. The whole run is recorded
// from a fresh private sound server and measured.
Take listenToOneTake(SoundServerOptions options, Scenario scenario) {
  SoundServer server(options);
  if (!server.ok()) {
    return {false, "cannot start a private sound server to listen with: " + server.error()};
  }
  auto capture = std::make_unique<SoundCapture>(server);
  if (!capture->ok()) return {false, "nothing could be recorded from the private sound server"};

  TmuxSession session({.environment = server.clientEnvironment(), .capture_stderr = true});
  TakeInProgress take{server, capture, session, {}};
  if (!take.reached(session.waitForTitle(), "showed the title")) {
    return take.heard();
  }
  session.sendText("R");
  std::vector<std::int16_t> before_restart;
  std::optional<Take> cut_short;
  if (scenario == Scenario::kIdle) cut_short = idleUntilTheStreamStops(take);
  if (scenario == Scenario::kRestart) cut_short = restartTheServer(take, before_restart);
  if (cut_short) return *cut_short;
  if (!keyTheWordAndEnd(take)) return take.heard();
  checkTheNotice(session.stderrText(), scenario, take.problems);
  measureHeard(recordToTheEnd(take), before_restart, scenario, take.problems);
  return take.heard();
}

// Every tone and gap to within a fraction of a millisecond, at the exact
// pitch, in one of three takes; a program that quantises its edges to the
// device's period or shortens its tones with its ramps fails every take.
void listen(SoundServerOptions options, Scenario scenario) {
  const Take heard = listenInTakes(3, "exact", [&] { return listenToOneTake(options, scenario); });
  ASSERT_TRUE(heard.could_listen) << heard.problems;
  EXPECT_TRUE(heard.problems.empty()) << heard.problems;
}

struct Route {
  const char* name;
  SoundServerOptions options;
};

// The desktops' sound servers, each as the program finds it: PulseAudio;
// pipewire-pulse alone (PipeWire's PulseAudio socket, the only one shown);
// PipeWire with both its sockets, its graph run at the quantum of a
// low-latency desktop, of an ordinary one and of virtual machines and power
// saving (which a short buffer cannot keep fed); and PipeWire behind ALSA's
// default device alone, the program's last way to a server.
constexpr SoundServerOptions atQuantum(int frames) {
  return {.route = SoundRoute::kPipeWire, .min_quantum = frames, .max_quantum = frames};
}
const Route kRoutes[] = {
    {"PulseAudio", {.route = SoundRoute::kPulseAudio}},
    {"PipeWirePulse", {.route = SoundRoute::kPipeWirePulse}},
    {"PipeWireQuantum256", atQuantum(256)},
    {"PipeWireQuantum512", atQuantum(512)},
    {"PipeWireQuantum1024", atQuantum(1024)},
    {"PipeWireAlsa", {.route = SoundRoute::kPipeWireAlsa}},
};

// Names the route in test output instead of its bytes.
void PrintTo(const Route& route, std::ostream* out) { *out << route.name; }

class SoundRouteTest : public ::testing::TestWithParam<Route> {};

TEST_P(SoundRouteTest, TheLearnerHearsTheExactRhythmAtTheExactPitch) {
  listen(GetParam().options, Scenario::kPlain);
}

// After a few seconds of silence the stream stops playing (the program and
// the server then idle, and the sink may suspend); the next key starts it
// again and its first tone is as exact as any.
TEST_P(SoundRouteTest, TheFirstToneAfterAnIdleIsExact) {
  listen(GetParam().options, Scenario::kIdle);
}

// A sound server killed and started again under the running program: the
// next key sounds again, exactly, and the closing notice says the sound was
// lost for a while.
TEST_P(SoundRouteTest, TheSoundComesBackAfterTheServerRestarts) {
  listen(GetParam().options, Scenario::kRestart);
}

INSTANTIATE_TEST_SUITE_P(Routes, SoundRouteTest, ::testing::ValuesIn(kRoutes),
                         [](const ::testing::TestParamInfo<Route>& info) {
                           return std::string(info.param.name);
                         });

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
    ASSERT_TRUE(session.waitForTitle()) << session.screenText();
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
