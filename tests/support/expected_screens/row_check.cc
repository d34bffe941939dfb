/*
 * Compares one shown row with its expected segments, cell by cell from the left, and returns a
 * description of the mismatch or an empty string. Cells come through a callback, so the same
 * comparison serves any source that can report text, colours and blink. The segments are walked
 * first, moving a shared column along, and whatever lies to the right of them is then checked as
 * blank rest.
 */
#include "support/expected_screens/row_check.h"

#include <sstream>

namespace expected_screens {

namespace {

std::string describe(const ShownCell& cell) {
  std::ostringstream out;
  out << "'" << cell.text << "' text " << cell.colour << (cell.blink ? " blink" : "")
      << " background " << cell.background;
  return out.str();
}

}  // namespace

std::string rowMismatch(int row, const CellAt& cell_at, const ExpectedRow& expected) {
  std::ostringstream out;
  int column = 0;
  // Checks one cell and moves on a column, also after a mismatch.
  auto check = [&](const std::string& text, int colour, bool blink) {
    const ShownCell cell = cell_at(column);
    // A space shows no text colour or blink, so only its black background counts.
    const bool blank = text == " ";
    const bool ok = cell.text == text && cell.background == kBlack &&
                    (blank || (cell.colour == colour && cell.blink == blink));
    if (!ok && out.tellp() == 0) {  // the first mismatch of a row says enough
      out << "row " << row << " column " << column << ": " << describe(cell) << ", wanted '" << text
          << "' text " << colour << (blink ? " blink" : "") << " background 0\n";
    }
    ++column;
  };
  for (const Segment& segment : expected.segments) {
    if (segment.text == kAnyText) {
      bool any = false;
      for (int c = column; c < kColumns && !any; ++c) any = cell_at(c).text != " ";
      if (!any) out << "row " << row << ": no text from column " << column << "\n";
      // Open text runs as far as the black background does. Each cell is compared with its own
      // text, so only its colour or blink can fail here.
      while (column < kColumns && cell_at(column).background == kBlack) {
        check(cell_at(column).text, segment.colour, segment.blink);
      }
      continue;
    }
    for (std::size_t i = 0; i < segment.text.size();) {
      // Expected text may hold only one-byte and three-byte UTF-8 characters, such as the dot
      // U+2219; a character of another length would be split wrongly.
      const std::size_t length = (static_cast<unsigned char>(segment.text[i]) < 0x80) ? 1 : 3;
      check(segment.text.substr(i, length), segment.colour, segment.blink);
      i += length;
    }
  }
  // The rest is examined only if the segments matched, which keeps the report to the first
  // difference.
  for (; column < kColumns && out.tellp() == 0; ++column) {
    const ShownCell cell = cell_at(column);
    const bool background_ok =
        cell.background == expected.rest_background ||
        (expected.rest_background == ExpectedRow::kBlackOrDefault &&
         (cell.background == kBlack || cell.background == kDefaultBackground));
    if (cell.text != " " || !background_ok) {
      out << "row " << row << " column " << column << ": " << describe(cell)
          << ", wanted a blank on background " << expected.rest_background << "\n";
      break;
    }
  }
  return out.str();
}

std::vector<ExpectedRow> defaultShownAsBlack(std::vector<ExpectedRow> rows) {
  for (ExpectedRow& row : rows) {
    if (row.rest_background == kDefaultBackground) row.rest_background = kBlack;
  }
  return rows;
}

}  // namespace expected_screens
