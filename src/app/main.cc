#include <iostream>
#include <memory>

#include "app/command_line.h"
#include "app/program.h"
#include "console/platform.h"
#include "console/terminal.h"

// The program's one place that turns its end into an exit code.
int main(int argc, char** argv) {
  app::CommandLine command_line = app::parseCommandLine(argc, argv);
  switch (command_line.action) {
    case app::CommandLine::Action::kHelp:
      std::cout << app::helpText();
      return 0;
    case app::CommandLine::Action::kVersion:
      std::cout << app::versionText();
      return 0;
    case app::CommandLine::Action::kUsageError:
      std::cerr << "keywarbler: " << command_line.error << '\n';
      return app::kUsageExitCode;
    case app::CommandLine::Action::kRun:
      break;
  }

  std::unique_ptr<console::Platform> platform;
  try {
    platform = console::Platform::open();
  } catch (const console::TerminalError& error) {
    std::cerr << "keywarbler: " << error.what() << '\n';
    return 1;
  }
  int exit_code = app::runProgram(platform->console());
  std::string notice = platform->notice();
  platform.reset();
  if (!notice.empty()) std::cerr << "keywarbler: " << notice << '\n';
  return exit_code;
}
