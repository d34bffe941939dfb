// Where the program cannot run it says why on one line of standard error,
// ends with 1 and leaves the terminal untouched.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "e2e/harness/run_command.h"
#include "e2e/harness/tmux_session.h"

namespace e2e {
namespace {

// Runs the program through a table of setups it must refuse, each in a terminal session of its
// own. A row's command has the program's path filled in, its environment goes into the session
// options, and once the session has exited the status, message, screen and redirected output are
// checked.
struct Refusal {
  std::string name;
  std::string command;  // BINARY stands for the program
  std::vector<std::pair<std::string, std::string>> environment;
  // Kept apart from `environment` because a variable set to "" still exists; TERM is tried both
  // ways and must give the same reason.
  std::vector<std::string> unset;
  std::string reason;  // part of the message
};

// Replaces the first BINARY only; a command without it makes `replace` throw std::out_of_range.
std::string withBinary(std::string command) {
  size_t at = command.find("BINARY");
  return command.replace(at, 6, shellQuote(keywarblerBinary()));
}

TEST(RefusalTest, NoUsableTerminalEndsWithOneLineAndWritesNothingToTheTerminal) {
  const Refusal refusals[] = {
      {"input from a pipe", "echo x | BINARY", {}, {}, "standard input is not a terminal"},
      {"output to a file",
       "BINARY >\"$E2E_FOLDER/out\"",
       {},
       {},
       "standard output is not a terminal"},
      {"TERM unset", "BINARY", {}, {"TERM"}, "TERM is not set"},
      {"TERM empty", "BINARY", {{"TERM", ""}}, {}, "TERM is not set"},
      {"TERM=dumb", "BINARY", {{"TERM", "dumb"}}, {}, "'dumb' cannot move the cursor"},
      {"unknown TERM", "BINARY", {{"TERM", "unknown-xyz"}}, {}, "'unknown-xyz' is not known"},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.name);
    SessionOptions options{.command = withBinary(refusal.command), .capture_stderr = true};
    options.environment = refusal.environment;
    options.unset = refusal.unset;
    TmuxSession session(options);
    ASSERT_TRUE(session.waitForExit()) << session.screenText();
    EXPECT_EQ(session.exitStatus(), 1);

    std::string message = session.stderrText();
    EXPECT_EQ(message.rfind("keywarbler: ", 0), 0u) << message;
    EXPECT_NE(message.find(refusal.reason), std::string::npos) << message;
    // Together with the next check: the single newline is the last character, so the message is
    // exactly one line.
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
    EXPECT_EQ(message.back(), '\n');

    EXPECT_EQ(session.screenText(), std::string(25, '\n'));
    // A stray newline would leave the rows blank but move the cursor.
    EXPECT_EQ(session.cursor().row, 0);
    EXPECT_EQ(session.cursor().column, 0);
    // Only the redirected case creates this file; for the others the open fails and peek() gives
    // eof too.
    std::ifstream out(session.folder() + "/out");
    EXPECT_EQ(out.peek(), std::ifstream::traits_type::eof()) << "wrote to standard output";
  }
}

}  // namespace
}  // namespace e2e
