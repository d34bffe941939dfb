#include <unistd.h>

#include <exception>
#include <iostream>
#include <memory>
#include <new>

#include "app/command_line.h"
#include "app/exit_codes.h"
#include "app/program.h"
#include "console/terminal/terminal_console.h"

// The program's one place that turns its end into an exit code.
int main(int argc, char** argv) {
  app::CommandLine command_line = app::parseCommandLine(argc, argv);
  switch (command_line.action) {
    case app::CommandLine::Action::kHelp:
      std::cout << app::helpText();
      return app::kSuccessExitCode;
    case app::CommandLine::Action::kVersion:
      std::cout << app::versionText();
      return app::kSuccessExitCode;
    case app::CommandLine::Action::kUsageError:
      std::cerr << "keywarbler: " << command_line.error << '\n';
      return app::kUsageExitCode;
    case app::CommandLine::Action::kRun:
      break;
  }

  // Whatever stops the start (no usable terminal, a thread that cannot
  // start, no memory) is one line on standard error; the parts built so far
  // have given the terminal back by then.
  std::unique_ptr<console::TerminalConsole> terminal_console;
  try {
    terminal_console = console::TerminalConsole::open();
  } catch (const std::bad_alloc&) {
    std::cerr << "keywarbler: not enough memory to start\n";
    return app::kStartFailureExitCode;
  } catch (const std::exception& error) {
    std::cerr << "keywarbler: " << error.what() << '\n';
    return app::kStartFailureExitCode;
  }
  int exit_code = app::runProgram(terminal_console->console());
  const console::TerminalConsole::Ending ending = terminal_console->end();
  terminal_console.reset();
  if (!ending.notice.empty()) std::cerr << "keywarbler: " << ending.notice << '\n';
  // A sound output that never closed is left to the process's end: a thread
  // may still be inside the sound library, so no static destructor runs.
  if (ending.sound_left_open) _exit(exit_code);
  return exit_code;
}
