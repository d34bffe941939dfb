#include <iostream>
#include <memory>

#include "app/program.h"
#include "console/platform.h"
#include "console/terminal.h"

// The program's one place that turns its end into an exit code.
int main() {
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
