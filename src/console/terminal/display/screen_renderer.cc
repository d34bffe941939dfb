#include "console/terminal/display/screen_renderer.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "console/screen/cp437.h"
#include "console/terminal/tty/terminfo.h"

namespace console {

using terminfo::expand;

namespace {

// ANSI numbers its colours red first, the PC blue first.
constexpr int kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

const Cell kDefaultBlank{};

bool isBlank(const Cell& cell) { return cell.character == ' ' || cell.character == 0; }

// Two cells look the same when they hold the same thing, or are both blank
// on the same background (the text colour of a blank shows nowhere).
bool looksSame(const Cell& a, const Cell& b) {
  if (a == b) return true;
  return isBlank(a) && isBlank(b) && a.colours.background == b.colours.background;
}

}  // namespace

ScreenRenderer::ScreenRenderer(TerminalCapabilities capabilities)
    : capabilities_(std::move(capabilities)) {
  if (capabilities_.scroll_forward.empty()) capabilities_.scroll_forward = "\n";
}

std::string ScreenRenderer::render(const Screen& screen, int rows, int columns) {
  std::string out;
  if (rows != rows_ || columns != columns_) {
    rows_ = rows;
    columns_ = columns;
    notice_shown_ = false;
    shadow_valid_ = false;
  }
  if (first_frame_) {
    out += expand(capabilities_.cursor_normal);
    first_frame_ = false;
  }
  if (tooSmall(screen)) {
    if (!notice_shown_) renderNotice(screen, out);
    return out;
  }
  notice_shown_ = false;

  if (!shadow_valid_ || shadow_rows_ != screen.rows()) {
    shadow_rows_ = screen.rows();
    clearAll(kDefaultBlank, out);
    shadow_valid_ = true;
  } else if (screen.scrollCount() != drawn_scroll_count_) {
    std::uint64_t count = screen.scrollCount() - drawn_scroll_count_;
    scroll(static_cast<int>(std::min<std::uint64_t>(count, shadow_rows_)), out);
  }
  drawn_scroll_count_ = screen.scrollCount();

  drawDifferences(screen, out);
  moveTo(screen.cursorRow(), screen.cursorColumn(), out);
  return out;
}

std::string ScreenRenderer::finish(const Screen& screen) {
  std::string out;
  resetPen(out);
  if (!notice_shown_ && !tooSmall(screen)) {
    cursor_known_ = false;
    moveTo(screen.cursorRow(), screen.cursorColumn(), out);
  }
  out += expand(capabilities_.cursor_normal);
  return out;
}

bool ScreenRenderer::tooSmall(const Screen& screen) const {
  return columns_ < Screen::kColumns || rows_ < std::max(screen.rows(), Screen::kMinimumRows);
}

// A few centred lines on an otherwise empty terminal; the Screen itself is
// drawn in full once the terminal is large enough.
void ScreenRenderer::renderNotice(const Screen& screen, std::string& out) {
  int wanted_rows = std::max(screen.rows(), Screen::kMinimumRows);
  const std::string lines[] = {
      "Please make this terminal at least",
      std::to_string(Screen::kColumns) + " columns by " + std::to_string(wanted_rows) + " rows.",
      "It is " + std::to_string(columns_) + " by " + std::to_string(rows_) + " now.",
  };
  resetPen(out);
  out += expand(capabilities_.clear_screen);
  int top = std::max(0, (rows_ - 3) / 2);
  for (int i = 0; i < 3 && top + i < rows_; ++i) {
    std::string text = lines[i].substr(0, static_cast<size_t>(std::max(0, columns_ - 1)));
    int left = std::max(0, (columns_ - static_cast<int>(text.size())) / 2);
    out += expand(capabilities_.cursor_address, top + i, left);
    out += text;
  }
  cursor_known_ = false;
  shadow_valid_ = false;
  notice_shown_ = true;
}

// Clears the terminal with `blank`'s background and notes it in the shadow.
void ScreenRenderer::clearAll(const Cell& blank, std::string& out) {
  if (blank.colours == Colours{}) {
    resetPen(out);
  } else {
    setPen(penFor(blank.colours), out);
  }
  out += expand(capabilities_.clear_screen);
  shadow_.assign(static_cast<size_t>(shadow_rows_) * Screen::kColumns, blank);
  cursor_known_ = true;
  cursor_row_ = 0;
  cursor_column_ = 0;
}

// Scrolls the whole terminal up `count` rows from its bottom row, so that the
// rows leaving the top go into its scrollback. The rows that come in are blank
// in the default colours, as the attributes are reset first.
void ScreenRenderer::scroll(int count, std::string& out) {
  resetPen(out);
  out += expand(capabilities_.cursor_address, rows_ - 1, 0);
  for (int i = 0; i < count; ++i) out += expand(capabilities_.scroll_forward);
  const std::ptrdiff_t cells = static_cast<std::ptrdiff_t>(count) * Screen::kColumns;
  std::move(shadow_.begin() + cells, shadow_.end(), shadow_.begin());
  std::fill(shadow_.end() - cells, shadow_.end(), kDefaultBlank);
  cursor_known_ = false;
}

void ScreenRenderer::drawDifferences(const Screen& screen, std::string& out) {
  if (clearInsteadOfDrawing(screen)) clearAll(screen.cell(0, 0), out);
  for (int row = 0; row < screen.rows(); ++row) {
    for (int column = 0; column < Screen::kColumns; ++column) {
      const Cell& cell = screen.cell(row, column);
      if (!looksSame(cell, shadow(row, column))) drawCell(row, column, cell, out);
    }
  }
}

// A Screen that is blank throughout, just cleared, is drawn with the
// terminal's own clear, where that clears in the colour wanted.
bool ScreenRenderer::clearInsteadOfDrawing(const Screen& screen) const {
  const Cell& first = screen.cell(0, 0);
  if (!isBlank(first)) return false;
  if (first.colours.background != kTerminalDefault && !capabilities_.back_colour_erase) {
    return false;
  }
  bool shadow_differs = false;
  for (int row = 0; row < screen.rows(); ++row) {
    for (int column = 0; column < Screen::kColumns; ++column) {
      const Cell& cell = screen.cell(row, column);
      if (!isBlank(cell) || cell.colours.background != first.colours.background) return false;
      if (!looksSame(cell, shadow_[row * Screen::kColumns + column])) shadow_differs = true;
    }
  }
  return shadow_differs;
}

void ScreenRenderer::drawCell(int row, int column, const Cell& cell, std::string& out) {
  shadow(row, column) = cell;
  bool bottom_right = row == rows_ - 1 && column == columns_ - 1;
  bool would_scroll =
      bottom_right && capabilities_.auto_margins && !capabilities_.eat_newline_glitch;
  if (would_scroll &&
      (capabilities_.auto_margins_off.empty() || capabilities_.auto_margins_on.empty())) {
    return;  // this terminal cannot draw its last cell without scrolling
  }
  moveTo(row, column, out);
  setPen(penFor(cell.colours), out);
  if (would_scroll) out += expand(capabilities_.auto_margins_off);
  appendGlyph(cell.character, out);
  if (would_scroll) out += expand(capabilities_.auto_margins_on);
  if (++cursor_column_ >= columns_) cursor_known_ = false;  // wrapped, or waiting to
}

void ScreenRenderer::moveTo(int row, int column, std::string& out) {
  if (cursor_known_ && cursor_row_ == row && cursor_column_ == column) return;
  out += expand(capabilities_.cursor_address, row, column);
  cursor_known_ = true;
  cursor_row_ = row;
  cursor_column_ = column;
}

// Bright text colours: colours 8..15 where the terminal has 16 or more, bold
// where it has 8, as such terminals show bold text. Backgrounds 0..7.
ScreenRenderer::Pen ScreenRenderer::penFor(const Colours& colours) const {
  Pen pen;
  int palette = capabilities_.colours;
  if (colours.text != kTerminalDefault) {
    bool bright = colours.text >= 8;
    if (palette >= 16) {
      pen.foreground = kAnsiOfPc[colours.text & 7] + (bright ? 8 : 0);
    } else {
      if (palette >= 8) pen.foreground = kAnsiOfPc[colours.text & 7];
      pen.bold = bright && !capabilities_.enter_bold.empty();
    }
  }
  pen.blink = colours.blink && !capabilities_.enter_blink.empty();
  if (colours.background != kTerminalDefault && palette >= 8) {
    pen.background = kAnsiOfPc[colours.background & 7];
  }
  return pen;
}

// Attributes can only be switched off all together, so a pen that drops one
// starts from a reset; one that only adds to the current pen adds.
void ScreenRenderer::setPen(const Pen& pen, std::string& out) {
  if (pen_known_ && pen_ == pen) return;
  if (!pen_known_ || (pen_.bold && !pen.bold) || (pen_.blink && !pen.blink) ||
      (pen_.foreground >= 0 && pen.foreground < 0) ||
      (pen_.background >= 0 && pen.background < 0)) {
    resetPen(out);
  }
  if (pen.bold && !pen_.bold) out += expand(capabilities_.enter_bold);
  if (pen.blink && !pen_.blink) out += expand(capabilities_.enter_blink);
  if (pen.foreground != pen_.foreground) {
    out += expand(capabilities_.set_foreground, pen.foreground);
  }
  if (pen.background != pen_.background) {
    out += expand(capabilities_.set_background, pen.background);
  }
  pen_ = pen;
}

void ScreenRenderer::resetPen(std::string& out) {
  out += expand(capabilities_.exit_attributes);
  if (capabilities_.colours > 0) out += expand(capabilities_.orig_pair);
  pen_known_ = true;
  pen_ = Pen{};
}

// Code page 437 as the locale can show it; no control byte reaches the
// terminal raw.
void ScreenRenderer::appendGlyph(std::uint8_t character, std::string& out) const {
  if (capabilities_.utf8) {
    appendCp437AsUtf8(character, out);
  } else {
    out += cp437ToAscii(character);
  }
}

}  // namespace console
