/*
 * Draws the practice header in yellow on a cleared screen, then passes keys from the console to
 * one Keyer until Esc has gone through it.
 */
#include <cstdint>
#include <string>

#include "app/program.h"
#include "app/version.h"
#include "console/keys/pc_keys.h"
#include "console/screen/colours.h"
#include "morse/keyer.h"

namespace app {

void runPractice(console::Console& console) {
  console.setTextColour(console::kYellow);
  console.clearScreen();
  const std::string title = "                             KEYWARBLER ver " + std::string(kVersion);
  const std::string_view header[] = {
      title,
      "",
      "                       Enter a Number or Letter now.",
      "                            Press Esc to quit.",
      "",
  };
  for (std::string_view row : header) {
    // An empty row needs no write; its line end alone moves the cursor down.
    if (!row.empty()) console.write(row);
    console.writeLineEnd();
  }

  morse::Keyer keyer(console);
  std::uint8_t last_key = 0;
  // The test comes after the key is handed on, so the Keyer gets Esc too, and the initial 0 is
  // never tested.
  do {
    last_key = console.readKey();
    keyer.key(last_key);
  } while (last_key != console::kEscKey);
}

}  // namespace app
