/*
 * Checks a captured pane against the expected screens that expected_screens supplies.
 * screenMismatch() goes through the rows and joins what rowMismatch() reports, which gives the
 * shared check a callback that reads cells from the grid as PC colours.
 */
#include "e2e/harness/screen_check.h"

#include "app/version.h"
#include "support/expected_screens/row_check.h"

namespace e2e {

namespace {

constexpr int kBlack = 0;

}  // namespace

std::string rowMismatch(const PaneGrid& grid, int row, const ExpectedRow& expected) {
  return expected_screens::rowMismatch(
      row,
      [&](int column) {
        // A column past the captured cells reads as a blank in default colours, so short rows can
        // be compared too.
        const GridCell cell = grid.cell(row, column);
        return expected_screens::ShownCell{cell.text, pcTextColour(cell.style), cell.style.blink,
                                           pcBackground(cell.style)};
      },
      expected);
}

std::vector<ExpectedRow> clearedBlackUnseen(std::vector<ExpectedRow> rows) {
  for (ExpectedRow& row : rows) {
    // Only the rest of a row is loosened; its other expectations stay as they were.
    if (row.rest_background == kBlack) row.rest_background = ExpectedRow::kBlackOrDefault;
  }
  return rows;
}

std::string screenMismatch(const PaneGrid& grid, int first_row,
                           const std::vector<ExpectedRow>& rows) {
  std::string mismatches;
  for (size_t i = 0; i < rows.size(); ++i) {
    // With first_row 5, rows[2] is checked against grid row 7.
    mismatches += rowMismatch(grid, first_row + static_cast<int>(i), rows[i]);
  }
  return mismatches;
}

std::vector<ExpectedRow> titleRows() { return expected_screens::screen("title"); }

std::vector<ExpectedRow> closingRows() { return expected_screens::screen("closing"); }

std::vector<ExpectedRow> practiceHeaderRows() {
  return expected_screens::screen("practice header");
}

}  // namespace e2e
