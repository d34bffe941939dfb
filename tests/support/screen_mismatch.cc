/*
 * Holds a block of the screen model's rows against expected ones, turning each cell into the UTF-8
 * form the shared row check takes and joining what it reports.
 */
#include "support/screen_mismatch.h"

#include "console/screen/cp437.h"
#include "support/expected_screens/row_check.h"

namespace testing_support {

std::string screenMismatch(const console::Screen& screen, int first_row,
                           const std::vector<expected_screens::ExpectedRow>& rows) {
  std::string mismatches;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // The first expected row belongs to first_row: with first_row 5, rows[2] is checked against
    // screen row 7.
    const int row = first_row + static_cast<int>(i);
    mismatches += expected_screens::rowMismatch(
        row,
        [&](int column) {
          const console::Cell& cell = screen.cell(row, column);
          std::string text;
          console::appendCp437AsUtf8(cell.character, text);
          return expected_screens::ShownCell{text, cell.colours.text, cell.colours.blink,
                                             cell.colours.background};
        },
        rows[i]);
  }
  return mismatches;
}

}  // namespace testing_support
