/*
 * Runs the three screens in order on one console and turns the ProgramEnd exception that stops
 * them into an exit code.
 */
#include "app/program.h"

#include "app/screens.h"
#include "console/screen/colours.h"

namespace app {

int runProgram(console::Console& console) {
  try {
    console.clearScreen();
    console.setBackgroundColour(console::kBlack);
    console.setTextColour(console::kCyan);
    showTitleScreen(console);
    runPractice(console);
    // Does not return, so a normal end also leaves through the catch below.
    showClosingScreen(console);
  } catch (const console::ProgramEnd& end) {
    return end.exit_code;
  }
}

}  // namespace app
