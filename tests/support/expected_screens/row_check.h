#pragma once

#include <functional>
#include <string>
#include <vector>

#include "support/expected_screens/expected_screens.h"

// The one check of a shown row against its expected runs, for every screen
// the tests read back: the screen model, a tmux pane, the page's cells.

namespace expected_screens {

/// One cell as shown: its text (one UTF-8 character), its PC text colour
/// (bold counted as bright), blink, and its PC background colour or
/// kDefaultBackground.
struct ShownCell {
  std::string text = " ";
  int colour = kDefaultBackground;
  bool blink = false;
  int background = kDefaultBackground;
};

/// The cell in column 0..79 of the row being checked.
using CellAt = std::function<ShownCell(int column)>;

inline constexpr int kColumns = 80;

/// An empty description of what differs between row `row` (its cells given
/// by `cell_at`) and `expected`: the text, the text colour, blink and
/// background of each cell, the first difference only. Blank cells are
/// checked for their background only.
std::string rowMismatch(int row, const CellAt& cell_at, const ExpectedRow& expected);

/// `rows` with every rest of a row in the default background taken as black:
/// the page's own background, where the program wrote nothing.
std::vector<ExpectedRow> defaultShownAsBlack(std::vector<ExpectedRow> rows);

}  // namespace expected_screens
