/*
 * Writes the title screen from top to bottom as fixed rows, then blocks until a key is waiting.
 * The indents are part of the strings, so the layout depends on their blanks. Text colour is state
 * held by the console: each block sets its own and it stays in force for what follows, so moving a
 * block can recolour its neighbours.
 */
#include <string>

#include "app/payee.h"
#include "app/screens.h"
#include "app/version.h"
#include "console/screen/colours.h"

namespace app {

namespace {

using console::Console;

// Borrows the text for the duration of the call; temporary strings built in the argument live that
// long.
void line(Console& console, std::string_view text) {
  console.write(text);
  console.writeLineEnd();
}

void emptyLine(Console& console) { console.writeLineEnd(); }

// SHAREWARE, one letter at a time, each in its own colour.
void banner(Console& console) {
  struct Letter {
    int colour;
    std::string_view text;
  };
  // clang-format off
  static constexpr Letter kLetters[] = {
      {2, "                                 S"}, {3, "H"}, {4, "A"}, {5, "R"}, {6, "E"},
      {7, "W"}, {9, "A"}, {10, "R"}, {11, "E"},
  };
  // clang-format on
  for (const Letter& letter : kLetters) {
    // The last letter's colour, 11, stays set after the banner, so the caller has to choose a
    // colour again before its next text.
    console.setTextColour(letter.colour);
    console.write(letter.text);
  }
  console.writeLineEnd();
}

}  // namespace

void showTitleScreen(Console& console) {
  // These first rows set no colour and appear in the cyan that runProgram chose.
  line(console, "                                 KEYWARBLER");
  line(console, "                                 Version " + std::string(kVersion));
  line(console, "                     Copyright (C) 2026 the KEYWARBLER developers");
  banner(console);
  emptyLine(console);

  console.setTextColour(console::kCyan);
  line(console, "                  If you like this program and would like to see");
  line(console, "                  it developed further, please send $10.00 [ten");
  line(console, "                  dollars U.S.] to:");
  emptyLine(console);

  console.setTextColour(console::kYellow);
  for (std::string_view payee : kPayeeLines) {
    line(console, "                           " + std::string(payee) + " ");
  }
  emptyLine(console);

  console.setTextColour(console::kCyan);
  line(console, "      \"Key Warbler\" is a teaching aid that uses sound associated ");
  line(console, "       with a keystroke to teach morse code.  When a keyboard ");
  line(console, "       letter or number is pressed, the coresponding morse code ");
  line(console, "       is generated on your pc speaker as a series of long and ");
  line(console, "       short beeps. Punctuation marks such as comma, period, question");
  line(console, "       colon, semicolon, slash, underline and parenthesis are also");
  line(console, "       recognized.");
  emptyLine(console);
  line(console, "                       To quit just press escape.");
  emptyLine(console);
  emptyLine(console);

  // Adding kBlink to the colour makes the asterisks blink. The colour is switched twice more in
  // this row so that the words between them stay steady.
  console.setTextColour(console::kYellow + console::kBlink);
  console.write("       **");
  console.setTextColour(console::kYellow);
  console.write("Press any key to continue");
  console.setTextColour(console::kYellow + console::kBlink);
  console.write("**");
  console.writeLineEnd();

  // Blinking yellow is still the text colour on return; runPractice sets plain yellow before it
  // writes anything.
  console.waitForKey();
}

}  // namespace app
