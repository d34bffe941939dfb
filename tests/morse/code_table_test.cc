#include "morse/code_table.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

using morse::CodeTable;
using morse::KeyOrder;

TEST(CodeTableTest, EveryKeyOnceAndEachFoundByLookup) {
  std::set<int> keys;
  for (const morse::CodeRow& row : CodeTable) {
    EXPECT_TRUE(keys.insert(row.key).second) << "key " << int(row.key) << " twice";
    EXPECT_EQ(morse::findRow(row.key), &row);
    if (!row.isLayout()) {
      EXPECT_GE(row.code.size(), 1u);
      EXPECT_LE(row.code.size(), 6u);
      EXPECT_EQ(row.code.find_first_not_of(".-"), std::string_view::npos) << row.key;
    }
  }
  EXPECT_EQ(keys.size(), 76u);
}

TEST(CodeTableTest, SmallLettersShareTheCapitalsCodeAndSoundFirst) {
  for (char capital = 'A'; capital <= 'Z'; ++capital) {
    const morse::CodeRow* big = morse::findRow(capital);
    const morse::CodeRow* small = morse::findRow(capital - 'A' + 'a');
    ASSERT_NE(big, nullptr);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(big->code, small->code) << capital;
    EXPECT_EQ(big->order, KeyOrder::ShowFirst);
    EXPECT_EQ(small->order, KeyOrder::SoundFirst);
  }
  for (char digit = '0'; digit <= '9'; ++digit) {
    EXPECT_EQ(morse::findRow(digit)->order, KeyOrder::ShowFirst) << digit;
    EXPECT_EQ(morse::findRow(digit)->code.size(), 5u) << digit;
  }
}

TEST(CodeTableTest, InternationalCodes) {
  std::map<char, std::string_view> expected = {
      {'A', ".-"},      {'J', ".---"},    {'Q', "--.-"},    {'Y', "-.--"},   {'Z', "--.."},
      {'0', "-----"},   {'1', ".----"},   {'5', "....."},   {'9', "----."},  {',', "--..--"},
      {'.', ".-.-.-"},  {'?', "..--.."},  {';', "-.-.-."},  {':', "---..."}, {'/', "-..-."},
      {'-', "-....-"},  {'\'', ".----."}, {'(', "-.--.-"},  {')', "-.--.-"}, {'_', "..--.-"},
  };
  for (auto [key, code] : expected) {
    ASSERT_NE(morse::findRow(key), nullptr) << key;
    EXPECT_EQ(morse::findRow(key)->code, code) << key;
  }
  for (char mark : std::string_view(",.?;:/-'()_")) {
    EXPECT_EQ(morse::findRow(mark)->order, KeyOrder::SoundFirst) << mark;
  }
}

TEST(CodeTableTest, DisplayForm) {
  EXPECT_EQ(morse::displayForm(*morse::findRow('A')), "A \xF9- ");
  EXPECT_EQ(morse::displayForm(*morse::findRow('b')), "b -\xF9\xF9\xF9 ");
}

}  // namespace
