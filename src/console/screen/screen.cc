/*
 * Cells lie row after row in one vector; put() and lineEnd() share advanceRow(), which scrolls
 * only at the bottom row.
 */
#include "console/screen/screen.h"

#include <algorithm>

namespace console {

Screen::Screen(int rows) : rows_(rows), cells_(static_cast<size_t>(rows) * kColumns) {}

void Screen::setTextColour(int number) {
  // 142 gives text 14 with blink; 256 gives 0 without.
  current_.text = number & 0x0F;
  current_.blink = (number & 0xFF) >= 16;
}

void Screen::setBackgroundColour(int number) { current_.background = number & 0x07; }

void Screen::clear() {
  std::fill(cells_.begin(), cells_.end(), Cell{' ', current_});
  cursor_row_ = 0;
  cursor_column_ = 0;
}

void Screen::write(std::string_view text) {
  for (char c : text) put(static_cast<std::uint8_t>(c));
}

void Screen::put(std::uint8_t character) {
  cells_[cursor_row_ * kColumns + cursor_column_] = Cell{character, current_};
  // Wrapping at once keeps the next write's index inside cells_.
  if (++cursor_column_ == kColumns) {
    cursor_column_ = 0;
    advanceRow();
  }
}

void Screen::lineEnd() {
  cursor_column_ = 0;
  advanceRow();
}

void Screen::advanceRow() {
  if (cursor_row_ + 1 < rows_) {
    ++cursor_row_;
  } else {
    scrollUp();
  }
}

void Screen::scrollUp() {
  // The rows move up before the fill, which would otherwise erase the bottom row's text.
  std::move(cells_.begin() + kColumns, cells_.end(), cells_.begin());
  std::fill(cells_.end() - kColumns, cells_.end(), Cell{' ', current_});
  ++scroll_count_;
}

}  // namespace console
