// However the program ends, the terminal gets its modes back: here by a
// signal from outside and by a crash.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <sstream>

#include "e2e/harness/run_command.h"
#include "e2e/harness/tmux_session.h"

namespace e2e {
namespace {

TEST(TerminalRestoreTest, ASignalOrACrashGivesTheTerminalBack) {
  const struct {
    int signal_number;
    const char* name;
  } cases[] = {{SIGTERM, "SIGTERM"}, {SIGSEGV, "SIGSEGV"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The program in the background keeps the terminal as its input (fd 3),
    // and its process id is noted for the signal.
    TmuxSession session({.command = "exec 3<&0; " + shellQuote(keywarblerBinary()) +
                                    " <&3 3<&- & echo $! >\"$E2E_FOLDER/pid\"; wait $!",
                         .capture_stderr = true});
    ASSERT_TRUE(session.waitForTitle()) << session.screenText();
    ASSERT_FALSE(modeSet(session.sttySettings(), "icanon"));

    int pid = 0;
    std::ifstream(session.folder() + "/pid") >> pid;
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, c.signal_number), 0);
    ASSERT_TRUE(session.waitForExit()) << session.screenText();
    EXPECT_EQ(session.exitStatus(), 128 + c.signal_number);

    std::string modes = session.sttySettings();
    for (const char* mode : {"icanon", "echo", "isig", "icrnl", "ixon"}) {
      EXPECT_TRUE(modeSet(modes, mode)) << mode << " in\n" << modes;
    }
    EXPECT_TRUE(session.cursor().visible);
    EXPECT_NE(session.screenText().find(titlePrompt()), std::string::npos);
  }
}

}  // namespace
}  // namespace e2e
