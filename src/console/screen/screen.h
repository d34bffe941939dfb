#pragma once

#include <cassert>
#include <cstdint>
#include <string_view>
#include <vector>

#include "console/screen/colours.h"

namespace console {

/// One character cell: a code page 437 character and its colours.
struct Cell {
  std::uint8_t character = ' ';
  Colours colours;

  bool operator==(const Cell&) const = default;
};

/// The text screen as the program sees it: 80 columns by a fixed number of
/// rows, one cursor and the current colours, with the PC console's wrap and
/// scroll. It draws nothing itself; a Display renders it.
///
/// Wrap: a character drawn in the last column moves the cursor to the start
/// of the next row at once. Moving below the bottom row scrolls everything up
/// one row and adds a blank row in the current colours.
class Screen {
 public:
  static constexpr int kColumns = 80;
  /// The PC console's rows; a screen never has fewer.
  static constexpr int kMinimumRows = 25;

  explicit Screen(int rows);

  int rows() const { return rows_; }
  int cursorRow() const { return cursor_row_; }
  int cursorColumn() const { return cursor_column_; }
  const Colours& currentColours() const { return current_; }
  const Cell& cell(int row, int column) const {
    assert(row >= 0 && row < rows_ && column >= 0 && column < kColumns);
    return cells_[row * kColumns + column];
  }

  /// How many times the screen has scrolled since it was made; a renderer
  /// compares it with the count it last drew to scroll the terminal too.
  std::uint64_t scrollCount() const { return scroll_count_; }

  /// 0..15 sets that colour without blink; 16..255 blinks in the low four bits.
  void setTextColour(int number);
  /// Takes the low three bits; text colour and blink are kept.
  void setBackgroundColour(int number);

  /// Blanks every cell in the current colours and homes the cursor.
  void clear();
  /// Draws code page 437 characters at the cursor, wrapping and scrolling.
  void write(std::string_view text);
  void put(std::uint8_t character);
  /// Moves the cursor to the left column of the next row, scrolling if needed.
  void lineEnd();

 private:
  void advanceRow();
  void scrollUp();

  int rows_;
  std::vector<Cell> cells_;
  int cursor_row_ = 0;
  int cursor_column_ = 0;
  Colours current_;
  std::uint64_t scroll_count_ = 0;
};

}  // namespace console
