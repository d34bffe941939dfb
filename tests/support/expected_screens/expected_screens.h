#pragma once

#include <string>
#include <string_view>
#include <vector>

// The program's screens as the tests expect them, read from the one file
// that holds them (screens.txt beside this header; see its opening lines
// for the form of a row).

namespace expected_screens {

/// A background that is the terminal's own, where nothing was written.
inline constexpr int kDefaultBackground = -1;
/// Black, as a background colour number.
inline constexpr int kBlack = 0;

/// A run of text on a row in one PC text colour, on a black background.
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
/// kDefaultBackground where nothing was written).
struct ExpectedRow {
  /// Either black or the default background (see e2e::clearedBlackUnseen).
  static constexpr int kBlackOrDefault = -2;
  std::vector<Segment> segments;
  int rest_background = kDefaultBackground;
};

/// One row in the file's form ("3:text|14b:**|", or "-" for none), with
/// {version}, {prompt} and {any} filled in; the rest of the row on `rest`.
ExpectedRow parseRow(std::string_view line, int rest_background);

/// The text that `row` writes, its open text shown as "*".
std::string rowText(const ExpectedRow& row);

/// The rows of the screen `name` in the file ("title", "closing",
/// "practice header"); empty, with a line on standard error, when the file
/// or the screen cannot be read.
std::vector<ExpectedRow> screen(std::string_view name);
/// The same rows as the file writes them, one line each.
std::vector<std::string> screenLines(std::string_view name);

/// The title's prompt, which the tests wait for: "Press any key to continue".
const std::string& titlePrompt();

}  // namespace expected_screens
