#pragma once

#include <string>
#include <vector>

namespace e2e {

/// What a finished child process left behind.
struct CommandResult {
  int exit_status = -1;  // the exit code, or -1 when it died by a signal
  std::string out;       // everything it wrote to standard output
};

/// Runs argv[0] (looked up in PATH) with the given arguments, no shell in
/// between, and waits for it. Standard input is /dev/null; standard error is
/// inherited.
CommandResult runCommand(const std::vector<std::string>& argv);

/// `text` quoted for /bin/sh, so that it stays one word.
std::string shellQuote(const std::string& text);

}  // namespace e2e
