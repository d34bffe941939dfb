// The same screens on the terminal types the program meets, and on a locale
// that cannot show the dot glyph.
#include <gtest/gtest.h>

#include "e2e/harness/screen_check.h"
#include "e2e/harness/tmux_session.h"

namespace e2e {
namespace {

// One terminal and locale to run under, with what the screen checks must then expect. The dot
// depends on the locale: the C case below expects a plain full stop in place of the glyph.
struct TerminalType {
  std::string term;
  std::string lang;
  std::string dot;                // how the dot glyph shows
  bool clears_in_colour = false;  // bce: its black clears are unseen in captures
};

void PrintTo(const TerminalType& type, std::ostream* out) { *out << type.term << " " << type.lang; }

class TerminalTypesTest : public testing::TestWithParam<TerminalType> {};

// Passes bytes from 0x20 to 0x7f, and empty lines. Any UTF-8 glyph fails, since its bytes are all
// 0x80 or above, and so does a control byte such as a tab.
bool allAscii(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    for (char c : line) {
      if (static_cast<unsigned char>(c) >= 0x80 || static_cast<unsigned char>(c) < 0x20) {
        return false;
      }
    }
  }
  return true;
}

TEST_P(TerminalTypesTest, ShowsEveryScreenInItsColours) {
  const TerminalType& type = GetParam();
  SessionOptions options{.capture_stderr = true};
  options.environment = {{"TERM", type.term}, {"LANG", type.lang}};
  // LC_ALL outranks LANG and LC_CTYPE, so a UTF-8 setting inherited from the surroundings cannot
  // undo the C case.
  if (type.lang == "C") options.environment.push_back({"LC_ALL", "C"});
  TmuxSession session(options);

  ASSERT_TRUE(session.waitForTitle()) << session.screenText();
  // The title's text can show before drawing is done; waiting for the cursor keeps the capture
  // below from being taken half drawn.
  ASSERT_TRUE(session.waitFor([&] { return session.cursor().row == 24; }));
  std::vector<ExpectedRow> title = titleRows();
  // With the first expected row dropped, the second is the one matched against pane row 0.
  title.erase(title.begin());
  EXPECT_EQ(screenMismatch(session.screenGrid(), 0, title), "") << session.screenText();

  session.sendText("E");
  ASSERT_TRUE(session.waitFor([&] { return session.screenLines().at(5) == "E " + type.dot; }))
      << session.screenText();
  // The practice and closing checks pass their rows through this; the title is compared unadapted
  // on every terminal.
  auto cleared = [&](std::vector<ExpectedRow> rows) {
    return type.clears_in_colour ? clearedBlackUnseen(std::move(rows)) : rows;
  };
  PaneGrid practice = session.screenGrid();
  EXPECT_EQ(screenMismatch(practice, 0, cleared(practiceHeaderRows())), "") << session.screenText();
  EXPECT_EQ(screenMismatch(practice, 5, cleared({{{{"E " + type.dot, 14}}, 0}})), "");

  session.sendKeys({"Escape"});
  ASSERT_TRUE(session.waitForText("If you use this program")) << session.screenText();
  session.sendText("x");
  ASSERT_TRUE(session.waitForExit()) << session.screenText();
  EXPECT_EQ(session.exitStatus(), 0);
  // Compared after the exit, so this judges what the program leaves behind.
  EXPECT_EQ(screenMismatch(session.screenGrid(), 0, cleared(closingRows())), "")
      << session.screenText();
  EXPECT_EQ(session.cursor().row, 15);
  if (type.lang == "C") {
    EXPECT_TRUE(allAscii(session.screenLines())) << session.screenText();
  }
}

INSTANTIATE_TEST_SUITE_P(Terminals, TerminalTypesTest,
                         testing::Values(TerminalType{"xterm-256color", "C.UTF-8", kDotGlyph, true},
                                         TerminalType{"screen", "C.UTF-8",
                                                      kDotGlyph},  // bright through bold
                                         TerminalType{"linux", "C.UTF-8", kDotGlyph, true},
                                         TerminalType{"tmux-256color", "C", "."}),
                         [](const testing::TestParamInfo<TerminalType>& info) {
                           // gtest takes only letters, digits and underscores here:
                           // "xterm-256color" with "C.UTF-8" becomes "xterm_256color_C_UTF_8".
                           std::string name = info.param.term + "_" + info.param.lang;
                           for (char& c : name) {
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace e2e
