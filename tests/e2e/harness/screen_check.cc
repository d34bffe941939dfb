#include "e2e/harness/screen_check.h"

#include <sstream>

#include "app/version.h"

namespace e2e {

namespace {

constexpr int kColumns = 80;
constexpr int kBlack = 0;

std::string describe(const GridCell& cell) {
  std::ostringstream out;
  out << "'" << cell.text << "' text " << pcTextColour(cell.style)
      << (cell.style.blink ? " blink" : "") << " background " << pcBackground(cell.style);
  return out.str();
}

std::string blanks(int count) { return std::string(static_cast<size_t>(count), ' '); }

ExpectedRow plain(const std::string& text, int colour) { return {{{text, colour}}}; }

// A row whose wording is left open after `leading` blanks.
ExpectedRow openText(int leading, int colour) {
  return {{{blanks(leading), colour}, {kAnyText, colour}}};
}

}  // namespace

std::string rowMismatch(const PaneGrid& grid, int row, const ExpectedRow& expected) {
  std::ostringstream out;
  int column = 0;
  auto check = [&](const std::string& text, int colour, bool blink) {
    GridCell cell = grid.cell(row, column);
    bool blank = text == " ";
    bool ok = cell.text == text && pcBackground(cell.style) == kBlack &&
              (blank || (pcTextColour(cell.style) == colour && cell.style.blink == blink));
    if (!ok && out.tellp() == 0) {  // the first mismatch of a row says enough
      out << "row " << row << " column " << column << ": " << describe(cell) << ", wanted '" << text
          << "' text " << colour << (blink ? " blink" : "") << " background 0\n";
    }
    ++column;
  };
  for (const Segment& segment : expected.segments) {
    if (segment.text == kAnyText) {
      int start = column;
      while (column < kColumns && pcBackground(grid.cell(row, column).style) == kBlack) {
        check(grid.cell(row, column).text, segment.colour, segment.blink);
      }
      if (grid.text(row).size() <= static_cast<size_t>(start)) {
        out << "row " << row << ": no text from column " << start << "\n";
      }
      continue;
    }
    for (size_t i = 0; i < segment.text.size();) {
      size_t length = (static_cast<unsigned char>(segment.text[i]) < 0x80) ? 1 : 3;
      check(segment.text.substr(i, length), segment.colour, segment.blink);
      i += length;
    }
  }
  for (; column < kColumns && out.tellp() == 0; ++column) {
    GridCell cell = grid.cell(row, column);
    int background = pcBackground(cell.style);
    bool background_ok = background == expected.rest_background ||
                         (expected.rest_background == ExpectedRow::kBlackOrDefault &&
                          (background == kBlack || background == CellStyle::kDefaultColour));
    if (cell.text != " " || !background_ok) {
      out << "row " << row << " column " << column << ": " << describe(cell)
          << ", wanted a blank on background " << expected.rest_background << "\n";
      break;
    }
  }
  return out.str();
}

std::vector<ExpectedRow> clearedBlackUnseen(std::vector<ExpectedRow> rows) {
  for (ExpectedRow& row : rows) {
    if (row.rest_background == kBlack) row.rest_background = ExpectedRow::kBlackOrDefault;
  }
  return rows;
}

std::string screenMismatch(const PaneGrid& grid, int first_row,
                           const std::vector<ExpectedRow>& rows) {
  std::string mismatches;
  for (size_t i = 0; i < rows.size(); ++i) {
    mismatches += rowMismatch(grid, first_row + static_cast<int>(i), rows[i]);
  }
  return mismatches;
}

std::vector<ExpectedRow> titleRows() {
  constexpr int kCyan = 3, kYellow = 14;
  const ExpectedRow empty;
  ExpectedRow banner = {{{blanks(33) + "S", 2},
                         {"H", 3},
                         {"A", 4},
                         {"R", 5},
                         {"E", 6},
                         {"W", 7},
                         {"A", 9},
                         {"R", 10},
                         {"E", 11}}};
  ExpectedRow prompt = {{{blanks(7) + "**", kYellow, true},
                         {"Press any key to continue", kYellow},
                         {"**", kYellow, true}}};
  return {
      plain(blanks(33) + "KEYWARBLER", kCyan),
      plain(blanks(33) + "Version " + app::kVersion, kCyan),
      openText(21, kCyan),
      banner,
      empty,
      plain(blanks(18) + "If you like this program and would like to see", kCyan),
      plain(blanks(18) + "it developed further, please send $10.00 [ten", kCyan),
      plain(blanks(18) + "dollars U.S.] to:", kCyan),
      empty,
      openText(27, kYellow),
      openText(27, kYellow),
      openText(27, kYellow),
      empty,
      plain("      \"Key Warbler\" is a teaching aid that uses sound associated ", kCyan),
      plain("       with a keystroke to teach morse code.  When a keyboard ", kCyan),
      plain("       letter or number is pressed, the coresponding morse code ", kCyan),
      plain("       is generated on your pc speaker as a series of long and ", kCyan),
      plain("       short beeps. Punctuation marks such as comma, period, question", kCyan),
      plain("       colon, semicolon, slash, underline and parenthesis are also", kCyan),
      plain("       recognized.", kCyan),
      empty,
      plain(blanks(23) + "To quit just press escape.", kCyan),
      empty,
      empty,
      prompt,
  };
}

std::vector<ExpectedRow> closingRows() {
  constexpr int kGrey = 7, kLightRed = 12;
  const ExpectedRow empty{{}, kBlack};
  auto onBlack = [](ExpectedRow expected) {
    expected.rest_background = kBlack;
    return expected;
  };
  std::vector<ExpectedRow> rows(7, empty);
  rows.push_back(
      onBlack(plain(blanks(11) + "If you use this program and find it an effective", kGrey)));
  rows.push_back(
      onBlack(plain(blanks(11) + "learning tool, please send a check or money order", kGrey)));
  rows.push_back(onBlack(plain(blanks(11) + "for $10.00 to:", kGrey)));
  rows.push_back(empty);
  for (int i = 0; i < 3; ++i) rows.push_back(onBlack(openText(28, kLightRed)));
  rows.push_back({{{blanks(34) + "U", 4}, {"S", 15}, {"A", 9}}, kBlack});
  rows.push_back(empty);
  return rows;
}

std::vector<ExpectedRow> practiceHeaderRows() {
  constexpr int kYellow = 14;
  const ExpectedRow empty{{}, kBlack};
  auto row = [&](const std::string& text) { return ExpectedRow{{{text, kYellow}}, kBlack}; };
  return {
      row(blanks(29) + "KEYWARBLER ver " + app::kVersion),
      empty,
      row(blanks(23) + "Enter a Number or Letter now."),
      row(blanks(28) + "Press Esc to quit."),
      empty,
  };
}

}  // namespace e2e
