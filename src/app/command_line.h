#pragma once

#include <string>

namespace app {

/// What the command line asks for. With no arguments the program runs; it
/// also answers the two questions every Unix program answers.
struct CommandLine {
  enum class Action { kRun, kHelp, kVersion, kUsageError };
  Action action = Action::kRun;
  /// For kUsageError: one line saying what was wrong.
  std::string error;
};

CommandLine parseCommandLine(int argc, const char* const* argv);

/// The text printed for --help and --version.
const char* helpText();
const char* versionText();

}  // namespace app
