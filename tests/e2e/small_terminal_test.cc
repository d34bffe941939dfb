// A terminal too small for the screen shows a notice instead, and the whole
// screen once it has been made large enough.
#include <gtest/gtest.h>

#include "e2e/harness/screen_check.h"
#include "e2e/harness/tmux_session.h"

namespace e2e {
namespace {

TEST(SmallTerminalTest, ShowsANoticeWithTheSizeUntilTheWindowIsLargeEnough) {
  TmuxSession session({.columns = 60, .rows = 20, .capture_stderr = true});
  ASSERT_TRUE(session.waitForText("It is 60 by 20 now.")) << session.screenText();
  std::string notice = session.screenText();
  EXPECT_NE(notice.find("80 columns by 25 rows"), std::string::npos) << notice;
  EXPECT_EQ(notice.find("KEYWARBLER"), std::string::npos) << notice;

  session.resize(80, 24);  // wide enough, one row short
  ASSERT_TRUE(session.waitForText("It is 80 by 24 now.")) << session.screenText();

  session.resize(80, 25);
  ASSERT_TRUE(session.waitForTitle()) << session.screenText();
  ASSERT_TRUE(session.waitFor([&] { return session.cursor().row == 24; }));
  std::vector<ExpectedRow> rows = titleRows();
  rows.erase(rows.begin());
  rows.push_back({{}, 0});
  EXPECT_EQ(screenMismatch(session.screenGrid(), 0, rows), "") << session.screenText();

  // Keys still work at the new size; the program ends as usual.
  session.sendKeys({"Escape"});
  ASSERT_TRUE(session.waitForText("If you use this program")) << session.screenText();
  session.sendText("x");
  ASSERT_TRUE(session.waitForExit());
  EXPECT_EQ(session.exitStatus(), 0);
}

TEST(SmallTerminalTest, AWiderTerminalUsesTheFirst80Columns) {
  TmuxSession session({.columns = 100, .rows = 25, .capture_stderr = true});
  ASSERT_TRUE(session.waitForTitle()) << session.screenText();
  ASSERT_TRUE(session.waitFor([&] { return session.cursor().row == 24; }));
  std::vector<ExpectedRow> rows = titleRows();
  rows.erase(rows.begin());
  EXPECT_EQ(screenMismatch(session.screenGrid(), 0, rows), "") << session.screenText();
  for (int row = 0; row < 25; ++row) {
    EXPECT_LE(session.screenLines().at(static_cast<size_t>(row)).size(), 80u) << row;
  }
}

}  // namespace
}  // namespace e2e
