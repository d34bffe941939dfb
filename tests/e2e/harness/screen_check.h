#pragma once

#include <string>
#include <vector>

#include "e2e/harness/pane_grid.h"

namespace e2e {

/// A run of text on a row in one PC text colour, as a screen should show it
/// on a black background.
struct Segment {
  /// The text; kAnyText stands for text whose wording the test leaves open
  /// (the payee lines, the maker's notice): at least one non-blank cell,
  /// running to the end of what was written on the row.
  std::string text;
  int colour;
  bool blink = false;
};
inline const std::string kAnyText = "\x01";

/// What one row must show: its segments from the left column, then blank
/// cells to the row's end in `rest_background` (a PC background colour, or
/// CellStyle::kDefaultColour for the terminal's own, where nothing was
/// written).
struct ExpectedRow {
  static constexpr int kBlackOrDefault = -2;
  std::vector<Segment> segments;
  int rest_background = CellStyle::kDefaultColour;
};

/// `rows` with every black rest of a row accepted as the default background
/// too. tmux's capture cannot show the background of cells that were only
/// cleared, so on terminals that clear in the current colour (bce) a black
/// clear looks like the default one.
std::vector<ExpectedRow> clearedBlackUnseen(std::vector<ExpectedRow> rows);

/// An empty description of what differs between `grid`'s row and `expected`:
/// the text, the text colour (bold counts as bright), blink and background
/// of each cell. Blank cells are checked for their background only.
std::string rowMismatch(const PaneGrid& grid, int row, const ExpectedRow& expected);

/// rowMismatch for consecutive rows from `first_row`, every mismatch listed.
std::string screenMismatch(const PaneGrid& grid, int first_row,
                           const std::vector<ExpectedRow>& rows);

/// The title screen's 25 rows as written (the first is the program's name).
std::vector<ExpectedRow> titleRows();
/// The closing screen's first 16 rows (the cursor rests on the 16th).
std::vector<ExpectedRow> closingRows();
/// The practice screen's five header rows.
std::vector<ExpectedRow> practiceHeaderRows();

/// The dot glyph, U+2219, in UTF-8.
inline const std::string kDotGlyph = "\xe2\x88\x99";

}  // namespace e2e
