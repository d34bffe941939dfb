/*
 * Checks how a command line is turned into an action and an error text. Each table row goes
 * through parse(), which supplies the program name, and both parts of the answer are compared with
 * the row's.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using app::CommandLine;
using Action = CommandLine::Action;

CommandLine parse(std::vector<const char*> args) {
  // The arguments are taken by value, so adding the program name as argument zero leaves the
  // table's row as it was.
  args.insert(args.begin(), "keywarbler");
  return app::parseCommandLine(static_cast<int>(args.size()), args.data());
}

TEST(CommandLineTest, Answers) {
  // clang-format off
  struct Case {
    std::vector<const char*> args;
    Action action;
    // Empty for each row whose action is not a usage error, so those rows also check that no
    // message is set.
    const char* error;
  } cases[] = {
      {{}, Action::kRun, ""},
      {{"--help"}, Action::kHelp, ""},
      {{"-h"}, Action::kHelp, ""},
      {{"--version"}, Action::kVersion, ""},
      {{"-V"}, Action::kVersion, ""},
      {{"--bogus"}, Action::kUsageError, "unknown option '--bogus' (try 'keywarbler --help')"},
      {{"file.txt"}, Action::kUsageError, "unexpected argument 'file.txt' (try 'keywarbler --help')"},
      {{"--help", "x"}, Action::kUsageError, "unexpected argument 'x' (try 'keywarbler --help')"},
      {{""}, Action::kUsageError, "unexpected argument '' (try 'keywarbler --help')"},
      // A lone "-" (standard input, to many programs) is an argument, not an option.
      {{"-"}, Action::kUsageError, "unexpected argument '-' (try 'keywarbler --help')"},
      {{"--version", "extra"}, Action::kUsageError, "unexpected argument 'extra' (try 'keywarbler --help')"},
      {{"-V", "-h"}, Action::kUsageError, "unexpected argument '-h' (try 'keywarbler --help')"},
  };
  // clang-format on
  for (const Case& c : cases) {
    CommandLine result = parse(c.args);
    // The label tells an empty command line, "(none)", from a single empty argument, which shows
    // as ''.
    std::string shown = c.args.empty() ? "(none)" : "";
    // A blank goes only between arguments: "--version" and "extra" give '--version' 'extra'.
    for (const char* arg : c.args) shown += std::string(shown.empty() ? "" : " ") + "'" + arg + "'";
    EXPECT_EQ(result.action, c.action) << shown;
    EXPECT_EQ(result.error, c.error) << shown;
  }
}

}  // namespace
