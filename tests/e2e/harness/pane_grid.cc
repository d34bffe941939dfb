/*
 * Turns a terminal capture with its escape sequences into rows of styled cells, and maps terminal
 * colours to PC colour numbers. parse() walks the bytes once: SGR sequences change one running
 * style, newlines open rows, and other characters become cells that copy the style of that moment.
 * cell() and text() read the rows afterwards and accept positions outside them.
 */
#include "e2e/harness/pane_grid.h"

#include <cstdlib>

namespace e2e {

namespace {

// The numbers of one SGR sequence's parameter list; an empty list means 0.
std::vector<int> sgrParameters(std::string_view list) {
  std::vector<int> numbers;
  size_t start = 0;
  for (;;) {
    size_t end = list.find_first_of(";:", start);
    std::string_view part = list.substr(start, end == std::string_view::npos ? end : end - start);
    // An empty part between separators counts as 0 too: "1;;4" gives 1, 0, 4.
    numbers.push_back(part.empty() ? 0 : std::atoi(std::string(part).c_str()));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return numbers;
}

// An extended colour (38/48): "5;n" for an index, "2;r;g;b" for RGB (kept as
// the default colour, since the program never asks for one).
size_t extendedColour(const std::vector<int>& p, size_t i, int& colour) {
  // Returns the index of the last parameter used, as applySgr()'s loop steps past it. For
  // "38;5;12;1" from index 0 this sets 12 and returns 2, so the loop goes on with the 1; without
  // the skip, the 5 would be taken for blink.
  if (i + 2 < p.size() && p[i + 1] == 5) {
    colour = p[i + 2];
    return i + 2;
  }
  if (i + 1 < p.size() && p[i + 1] == 2) {
    colour = CellStyle::kDefaultColour;
    return i + 4;
  }
  return i;
}

// Parameters apply from left to right: in "1;0;31" the reset drops the bold and only the red
// remains. Numbers not listed are ignored.
void applySgr(const std::vector<int>& p, CellStyle& style) {
  for (size_t i = 0; i < p.size(); ++i) {
    int n = p[i];
    if (n == 0) {
      style = CellStyle{};
    } else if (n == 1) {
      style.bold = true;
    } else if (n == 2) {
      style.dim = true;
    } else if (n == 4) {
      style.underline = true;
    } else if (n == 5 || n == 6) {
      style.blink = true;
    } else if (n == 7) {
      style.reverse = true;
    } else if (n == 22) {
      // SGR has one code that ends both bold and dim.
      style.bold = style.dim = false;
    } else if (n == 24) {
      style.underline = false;
    } else if (n == 25) {
      style.blink = false;
    } else if (n == 27) {
      style.reverse = false;
    } else if (n >= 30 && n <= 37) {
      style.foreground = n - 30;
    } else if (n == 38) {
      i = extendedColour(p, i, style.foreground);
    } else if (n == 39) {
      style.foreground = CellStyle::kDefaultColour;
    } else if (n >= 40 && n <= 47) {
      style.background = n - 40;
    } else if (n == 48) {
      i = extendedColour(p, i, style.background);
    } else if (n == 49) {
      style.background = CellStyle::kDefaultColour;
    } else if (n >= 90 && n <= 97) {
      style.foreground = n - 90 + 8;
    } else if (n >= 100 && n <= 107) {
      style.background = n - 100 + 8;
    }
  }
}

// The lead byte alone decides: 0xE2 gives 3. A stray continuation byte counts as 1, so parse()
// still moves on.
size_t utf8Length(unsigned char lead) {
  if (lead < 0xC0) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

}  // namespace

PaneGrid PaneGrid::parse(std::string_view capture) {
  PaneGrid grid;
  grid.rows_.emplace_back();
  CellStyle style;
  size_t i = 0;
  while (i < capture.size()) {
    char c = capture[i];
    if (c == '\033') {
      // CSI ... final byte; only SGR ('m') changes the style.
      size_t end = i + 2;
      while (end < capture.size() && !(capture[end] >= 0x40 && capture[end] <= 0x7E)) ++end;
      if (i + 1 < capture.size() && capture[i + 1] == '[' && end < capture.size() &&
          capture[end] == 'm') {
        applySgr(sgrParameters(capture.substr(i + 2, end - i - 2)), style);
      }
      // A sequence cut off by the end of the capture puts i past its size, which ends the loop.
      i = end + 1;
    } else if (c == '\n') {
      grid.rows_.emplace_back();
      ++i;
    } else {
      size_t length = utf8Length(static_cast<unsigned char>(c));
      grid.rows_.back().push_back(GridCell{std::string(capture.substr(i, length)), style});
      i += length;
    }
  }
  // A final newline has opened one row too many: "a\nb\n" gives two rows, and an empty capture
  // none.
  if (grid.rows_.back().empty()) grid.rows_.pop_back();
  return grid;
}

GridCell PaneGrid::cell(int row, int column) const {
  if (row < 0 || row >= rows() || column < 0) return GridCell{};
  const std::vector<GridCell>& cells = rows_[static_cast<size_t>(row)];
  if (static_cast<size_t>(column) >= cells.size()) return GridCell{};
  return cells[static_cast<size_t>(column)];
}

std::string PaneGrid::text(int row) const {
  std::string text;
  if (row < 0 || row >= rows()) return text;
  for (const GridCell& cell : rows_[static_cast<size_t>(row)]) text += cell.text;
  // In an all-blank row nothing is found, and npos + 1 wraps to 0, so the whole text is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

int pcColourOfTerminalColour(int index) {
  static constexpr int kPcOfAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  if (index < 0 || index > 15) return CellStyle::kDefaultColour;
  // Index 9, bright red, gives 4 + 8 = 12.
  return kPcOfAnsi[index % 8] + (index >= 8 ? 8 : 0);
}

int pcTextColour(const CellStyle& style) {
  int pc = pcColourOfTerminalColour(style.foreground);
  // A default foreground stays -1 even when bold, and a colour that is already bright is not
  // raised again.
  if (pc >= 0 && pc < 8 && style.bold) pc += 8;
  return pc;
}

int pcBackground(const CellStyle& style) { return pcColourOfTerminalColour(style.background); }

}  // namespace e2e
