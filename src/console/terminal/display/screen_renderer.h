#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "console/screen/screen.h"
#include "console/terminal/tty/terminal_capabilities.h"

namespace console {

/// Turns Screens into the bytes that make a terminal show them. It keeps a
/// shadow of what the terminal shows, so each frame writes only the cells
/// that changed; when the Screen has scrolled, the terminal is scrolled too,
/// so that the lines leaving the top go into the terminal's own scrollback.
/// A terminal smaller than the Screen gets a notice asking for more room
/// instead, and the whole Screen once it is large enough. Pure: it writes
/// nothing itself and is not thread-safe.
class ScreenRenderer {
 public:
  explicit ScreenRenderer(TerminalCapabilities capabilities);

  /// The bytes that bring the terminal, now `rows` by `columns`, from what it
  /// shows to `screen`. The first frame clears the terminal.
  std::string render(const Screen& screen, int rows, int columns);
  /// Forgets what the terminal shows, so that the next frame draws it all.
  void invalidate() { shadow_valid_ = false; }
  /// The bytes that end the run: attributes off, the cursor visible at the
  /// Screen's cursor, the text left in place.
  std::string finish(const Screen& screen);

 private:
  // How a cell's colours are put on this terminal.
  struct Pen {
    int foreground = -1;  // terminal colour index, -1 for the default
    bool bold = false;
    bool blink = false;
    int background = -1;
    bool operator==(const Pen&) const = default;
  };

  bool tooSmall(const Screen& screen) const;
  void renderNotice(const Screen& screen, std::string& out);
  void clearAll(const Cell& blank, std::string& out);
  void scroll(int count, std::string& out);
  void drawDifferences(const Screen& screen, std::string& out);
  bool clearInsteadOfDrawing(const Screen& screen) const;
  void drawCell(int row, int column, const Cell& cell, std::string& out);
  void moveTo(int row, int column, std::string& out);
  Pen penFor(const Colours& colours) const;
  void setPen(const Pen& pen, std::string& out);
  void resetPen(std::string& out);
  void appendGlyph(std::uint8_t character, std::string& out) const;
  Cell& shadow(int row, int column) { return shadow_[row * Screen::kColumns + column]; }

  TerminalCapabilities capabilities_;
  int rows_ = 0;  // the terminal's size at the last frame
  int columns_ = 0;
  bool first_frame_ = true;
  bool notice_shown_ = false;
  bool shadow_valid_ = false;
  int shadow_rows_ = 0;
  std::vector<Cell> shadow_;
  std::uint64_t drawn_scroll_count_ = 0;
  bool pen_known_ = false;
  Pen pen_;
  bool cursor_known_ = false;
  int cursor_row_ = 0;
  int cursor_column_ = 0;
};

}  // namespace console
