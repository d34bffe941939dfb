// Holds the page's cells against rows of the expected screens, with the same
// check as the terminal's end-to-end tests and the unit tests on the screen
// model (tests/support/expected_screens/), for tests/web's harness.
//
//   web_screen_check < INPUT          what differs, nothing when all is shown
//   web_screen_check --text < ROWS    each row's text, one a line
//   web_screen_check --prompt         the title's prompt
//   web_screen_check --screen NAME    the screen's rows as the file has them
//
// INPUT is the number of the first row to check, the expected rows one a
// line in the form of tests/support/expected_screens/screens.txt, an empty
// line, then every cell of the page, row by row, one "TEXT-COLOUR BACKGROUND
// BLINK CHARACTER" a line (blink 0 or 1, the character in UTF-8). With
// --text, ROWS is rows in that form, and {any} reads as "*". Both fill in
// {version} and {prompt}. Where a screen leaves a row's rest unwritten, the
// page shows its own background: black.
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/expected_screens/expected_screens.h"
#include "support/expected_screens/row_check.h"

namespace {

using expected_screens::ExpectedRow;
using expected_screens::kBlack;
using expected_screens::ShownCell;

int printTexts() {
  for (std::string line; std::getline(std::cin, line);) {
    std::cout << expected_screens::rowText(expected_screens::parseRow(line, kBlack)) << "\n";
  }
  return 0;
}

int check() {
  std::string line;
  int first_row = 0;
  if (!std::getline(std::cin, line)) return 2;
  first_row = std::stoi(line);
  std::vector<ExpectedRow> rows;
  while (std::getline(std::cin, line) && !line.empty()) {
    rows.push_back(expected_screens::parseRow(line, expected_screens::kDefaultBackground));
  }
  rows = expected_screens::defaultShownAsBlack(std::move(rows));
  std::vector<ShownCell> cells;
  while (std::getline(std::cin, line)) {
    std::istringstream fields(line);
    ShownCell cell;
    fields >> cell.colour >> cell.background >> cell.blink;
    fields.get();  // the blank before the character
    std::getline(fields, cell.text);
    cells.push_back(cell);
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const int row = first_row + static_cast<int>(i);
    std::cout << expected_screens::rowMismatch(
        row,
        [&](int column) {
          const std::size_t at =
              static_cast<std::size_t>(row * expected_screens::kColumns + column);
          return at < cells.size() ? cells[at] : ShownCell{"", kBlack, false, kBlack};
        },
        rows[i]);
  }
  return 0;
}

// The screen's row lines, as the file has them; 1 when there is none.
int printScreen(std::string_view name) {
  const std::vector<std::string> lines = expected_screens::screenLines(name);
  for (const std::string& line : lines) std::cout << line << "\n";
  return lines.empty() ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string option = argc > 1 ? argv[1] : "";
  if (option == "--text") return printTexts();
  if (option == "--prompt") {
    std::cout << expected_screens::titlePrompt() << "\n";
    return 0;
  }
  if (option == "--screen" && argc > 2) return printScreen(argv[2]);
  return check();
}
