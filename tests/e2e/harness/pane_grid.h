#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace e2e {

/// The SGR attributes of one cell as a terminal reports them. Colours are
/// terminal colour indexes (ANSI 0..7, bright 8..15, 256-colour 16..255) or
/// kDefaultColour for the terminal's own default.
struct CellStyle {
  static constexpr int kDefaultColour = -1;
  int foreground = kDefaultColour;
  int background = kDefaultColour;
  bool bold = false;
  bool dim = false;
  bool underline = false;
  bool blink = false;
  bool reverse = false;

  bool operator==(const CellStyle&) const = default;
};

/// One character cell of a captured pane: its text (one UTF-8 character) and
/// its style.
struct GridCell {
  std::string text = " ";
  CellStyle style;
};

/// A pane's screen as `tmux capture-pane -p -e` prints it, parsed into rows
/// of cells. The capture is read as one stream, since tmux only writes the
/// SGR changes from one cell to the next and those carry across line ends.
/// Cells that tmux did not print (trailing cleared cells) read as a blank in
/// the default style.
class PaneGrid {
 public:
  static PaneGrid parse(std::string_view capture);

  int rows() const { return static_cast<int>(rows_.size()); }
  GridCell cell(int row, int column) const;
  /// The text of `row` (UTF-8), trailing blanks removed.
  std::string text(int row) const;

 private:
  std::vector<std::vector<GridCell>> rows_;
};

/// The PC colour number (0..15) of a terminal colour index 0..15: ANSI red (1)
/// is PC red (4), ANSI blue (4) is PC blue (1), and so on. Other indexes and
/// the default colour give CellStyle::kDefaultColour.
int pcColourOfTerminalColour(int index);

/// The PC text colour a cell shows: its foreground as a PC number, where bold
/// on one of the eight basic colours shows the bright one (as 8-colour
/// terminals do).
int pcTextColour(const CellStyle& style);
/// The PC background colour a cell shows, or kDefaultColour.
int pcBackground(const CellStyle& style);

}  // namespace e2e
