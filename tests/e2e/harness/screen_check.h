#pragma once

#include <string>
#include <vector>

#include "e2e/harness/pane_grid.h"
#include "support/expected_screens/expected_screens.h"

namespace e2e {

using expected_screens::ExpectedRow;
using expected_screens::kAnyText;
using expected_screens::Segment;

/// `rows` with every black rest of a row accepted as the default background
/// too. tmux's capture cannot show the background of cells that were only
/// cleared, so on terminals that clear in the current colour (bce) a black
/// clear looks like the default one.
std::vector<ExpectedRow> clearedBlackUnseen(std::vector<ExpectedRow> rows);

/// An empty description of what differs between `grid`'s row and `expected`:
/// the text, the text colour (bold counts as bright), blink and background
/// of each cell (see expected_screens::rowMismatch).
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
