#include <cstdint>

#include "app/program.h"
#include "console/keys/pc_keys.h"
#include "console/screen/colours.h"
#include "morse/keyer.h"

namespace app {

void runPractice(console::Console& console) {
  console.setTextColour(console::kYellow);
  console.clearScreen();
  for (std::string_view header : {
           "                             KEYWARBLER ver 1.0",
           "",
           "                       Enter a Number or Letter now.",
           "                            Press Esc to quit.",
           "",
       }) {
    if (!header.empty()) console.write(header);
    console.writeLineEnd();
  }

  morse::Keyer keyer(console);
  std::uint8_t last_key = 0;
  do {
    last_key = console.readKey();
    keyer.key(last_key);
  } while (last_key != console::kEscKey);
}

}  // namespace app
