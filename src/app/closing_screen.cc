/*
 * Shows the payment request, the payee's lines and a three-coloured "USA" on a cleared screen,
 * then waits for a key and ends the program with the success code. Text takes the colour set last,
 * so each colour call must stay ahead of its text.
 */
#include <string>

#include "app/exit_codes.h"
#include "app/payee.h"
#include "app/screens.h"
#include "console/screen/colours.h"

namespace app {

void showClosingScreen(console::Console& console) {
  console.setTextColour(console::kLightGrey);
  console.clearScreen();
  for (int i = 0; i < 7; ++i) console.writeLineEnd();

  for (std::string_view request : {
           "           If you use this program and find it an effective",
           "           learning tool, please send a check or money order",
           "           for $10.00 to:",
       }) {
    console.write(request);
    console.writeLineEnd();
  }
  console.writeLineEnd();

  console.setTextColour(console::kLightRed);
  for (std::string_view payee : kPayeeLines) {
    console.write("                            " + std::string(payee));
    console.writeLineEnd();
  }

  // The three letters share one row because the line end comes only after the last.
  console.setTextColour(console::kRed);
  console.write("                                  U");
  console.setTextColour(console::kWhite);
  console.write("S");
  console.setTextColour(console::kLightBlue);
  console.write("A");
  console.writeLineEnd();

  console.waitForKey();
  console.endProgram(kSuccessExitCode);
}

}  // namespace app
