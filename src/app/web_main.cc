#include <emscripten.h>

#include "app/program.h"
#include "console/browser/browser_console.h"

// The program's entry point in the browser: the page calls it (as an
// asynchronous call, since the program gives the browser its turn whenever
// it waits) and shows how the program ended from the exit code it returns.
// It can be called again once it has returned, for another run.
extern "C" EMSCRIPTEN_KEEPALIVE int keywarbler_run() {
  std::unique_ptr<console::BrowserConsole> browser_console = console::BrowserConsole::open();
  return app::runProgram(browser_console->console());
}
