// The sound server's faults, met by the real program in a real terminal on a
// private sound server: a server that stops answering never holds the
// program's end, and the sound libraries' words never reach the screen,
// while the notice after the end names the cause in the program's words.
#include <gtest/gtest.h>
#include <signal.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/harness/program_process.h"
#include "e2e/harness/run_command.h"
#include "e2e/harness/sound_server.h"
#include "e2e/harness/tmux_session.h"

namespace e2e {
namespace {

constexpr const char* kPracticeHeader = "Press Esc to quit.";
constexpr const char* kClosingScreen = "for $10.00 to:";
// The program waits at most a second for its sound; this only tells an end
// from a hang on a busy machine.
constexpr std::chrono::seconds kEndsWithin{5};
constexpr std::chrono::milliseconds kStallTakesHold{1500};
constexpr std::chrono::milliseconds kDashSounded{1500};

// The pane's text and its scrollback, wrapped lines joined, so that a long
// notice reads as one line.
std::string joinedScreen(TmuxSession& session) {
  return session.tmux({"capture-pane", "-p", "-J", "-S", "-", "-t", "t"});
}

void stopServer(const SoundServer& server, int signal_number) {
  for (pid_t pid : server.pids()) kill(pid, signal_number);
}

struct Route {
  const char* name;
  SoundRoute route;
};
constexpr Route kRoutes[] = {{"PulseAudio", SoundRoute::kPulseAudio},
                             {"PipeWire", SoundRoute::kPipeWire},
                             {"PipeWirePulse", SoundRoute::kPipeWirePulse}};

// Names the route in test output instead of its bytes.
void PrintTo(const Route& route, std::ostream* out) { *out << route.name; }

class StoppedServerTest : public testing::TestWithParam<Route> {};

// With the server stopped (SIGSTOP) while the stream is open, Ctrl-\,
// SIGINT and Esc with a key on the closing screen all end the program with
// its usual exit status and the terminal given back, and the notice says
// that the sound output was left.
TEST_P(StoppedServerTest, EndsWithinItsBoundAndGivesTheTerminalBack) {
  SoundServer server({.route = GetParam().route});
  if (!server.ok()) GTEST_SKIP() << "no private sound server: " << server.error();
  enum class End { kCtrlBackslash, kSigint, kEscape };
  const struct {
    const char* name;
    End end;
    int exit_status;
  } cases[] = {{"Ctrl-\\", End::kCtrlBackslash, 255},
               {"SIGINT", End::kSigint, 255},
               {"Esc", End::kEscape, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TmuxSession session({.command = commandNotingPid(),
                         .environment = server.clientEnvironment(),
                         .capture_stderr = true});
    ASSERT_TRUE(session.waitForTitle()) << session.screenText();
    std::optional<pid_t> pid = notedPid(session);
    ASSERT_TRUE(pid);
    session.sendText("T");
    ASSERT_TRUE(session.waitForText(kPracticeHeader)) << session.screenText();
    ASSERT_TRUE(session.waitFor([&] { return !server.playingStreams().empty(); }));
    // The stream has settled as it opened and the dash has sounded.
    std::this_thread::sleep_for(kDashSounded);
    stopServer(server, SIGSTOP);
    // Long enough for the sound thread to find that nothing is taken (a
    // second) and to hang closing its stream, the fault met at the end.
    std::this_thread::sleep_for(kStallTakesHold);
    switch (c.end) {
      case End::kCtrlBackslash:
        session.sendBytes({0x1c});
        break;
      case End::kSigint:
        kill(*pid, SIGINT);
        break;
      case End::kEscape:
        session.sendKeys({"Escape"});
        EXPECT_TRUE(session.waitForText(kClosingScreen)) << session.screenText();
        session.sendKeys({"Enter"});
        break;
    }
    const bool ended = session.waitForExit(kEndsWithin);
    const std::string modes = session.sttySettings();
    stopServer(server, SIGCONT);
    ASSERT_TRUE(ended) << session.screenText();
    EXPECT_EQ(session.exitStatus(), c.exit_status);
    for (const char* mode : {"icanon", "echo", "isig"}) {
      EXPECT_TRUE(modeSet(modes, mode)) << mode << " in\n" << modes;
    }
    // Stopped once the output was open (a stream the server's library
    // closes at once, or one left to the end that did not close), or, on a
    // busy machine, while it still opened: each is told.
    const std::string notice = session.stderrText();
    EXPECT_TRUE(notice.find("the sound server stopped answering") != std::string::npos ||
                notice.find("did not close within") != std::string::npos ||
                notice.find("was still opening") != std::string::npos)
        << notice;
  }
}

INSTANTIATE_TEST_SUITE_P(Routes, StoppedServerTest, ::testing::ValuesIn(kRoutes),
                         [](const ::testing::TestParamInfo<Route>& info) {
                           return std::string(info.param.name);
                         });

// Starved of descriptors or of address space, or without XDG_RUNTIME_DIR
// (as under su), the program cannot reach the private server: the title and
// practice screens show none of the libraries' words, and the notice after
// the end names the cause.
TEST(SoundFaultsTest, LibrariesWordsNeverReachTheScreenAndTheNoticeSaysWhy) {
  SoundServer server;
  if (!server.ok()) GTEST_SKIP() << "no private sound server: " << server.error();
  const struct {
    const char* name;
    const char* limit;  // prlimit's options, or empty
    bool runtime_dir;
    std::vector<std::string> cause;  // what the notice must say
  } cases[] = {
      {"out of descriptors", "--nofile=8", true, {"could not be reached (", "open file"}},
      {"little address space", "--as=61440000", true, {"could not be reached ("}},
      {"XDG_RUNTIME_DIR unset", "", false, {"no sound server found: XDG_RUNTIME_DIR"}},
  };
  // Words that the sound libraries write, never the program.
  const char* const kLibraryWords[] = {"failed", "Too many", "ALSA lib", "socket", "rror"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (binaryIsSanitized() && *c.limit != '\0') continue;
    SessionOptions options{.environment = server.clientEnvironment()};
    if (*c.limit != '\0') {
      options.command = std::string("prlimit ") + c.limit + " -- " + shellQuote(keywarblerBinary());
    }
    if (!c.runtime_dir) options.unset = {"XDG_RUNTIME_DIR"};
    TmuxSession session(options);
    auto checkScreen = [&](const char* screen) {
      const std::string text = session.screenText();
      for (const char* words : kLibraryWords) {
        EXPECT_EQ(text.find(words), std::string::npos) << screen << " shows " << words << ":\n"
                                                       << text;
      }
    };
    ASSERT_TRUE(session.waitForTitle()) << session.screenText();
    session.sendText("E");
    ASSERT_TRUE(session.waitForText("E \xe2\x88\x99")) << session.screenText();
    checkScreen("the title, then practice,");
    session.sendKeys({"Escape"});
    ASSERT_TRUE(session.waitForText(kClosingScreen)) << session.screenText();
    checkScreen("the closing screen");
    session.sendKeys({"Enter"});
    ASSERT_TRUE(session.waitForExit()) << session.screenText();
    EXPECT_EQ(session.exitStatus(), 0);
    const std::string after = joinedScreen(session);
    EXPECT_NE(after.find("keywarbler: no sound: "), std::string::npos) << after;
    for (const std::string& words : c.cause) {
      EXPECT_NE(after.find(words), std::string::npos) << words << " not in\n" << after;
    }
  }
}

// A thread that cannot start is named in the one line that says why the
// program could not.
TEST(SoundFaultsTest, AStartThatFailsSaysWhatCouldNotStart) {
  // A sanitizer reserves terabytes of address space and descriptors of its
  // own at start: a build with one cannot run under prlimit's small limits.
  if (binaryIsSanitized()) GTEST_SKIP() << "a sanitizer needs more address space than this leaves";
  // 32 MB of address space: the program and its sound libraries load in
  // about 22, and each thread's stack takes 8 more.
  TmuxSession session({.command = "prlimit --as=32000000 -- " + shellQuote(keywarblerBinary()),
                       .capture_stderr = true});
  ASSERT_TRUE(session.waitForExit()) << session.screenText();
  EXPECT_EQ(session.exitStatus(), 1);
  EXPECT_EQ(session.stderrText().rfind("keywarbler: cannot start the ", 0), 0u)
      << session.stderrText();
}

}  // namespace
}  // namespace e2e
