#include "morse/code_table.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>

namespace {

using morse::CodeTable;
using morse::KeyOrder;

TEST(CodeTableTest, EveryKeyOnceAndEachFoundByLookup) {
  std::set<int> keys;
  for (const morse::CodeRow& row : CodeTable) {
    EXPECT_TRUE(keys.insert(row.key_code).second) << "key " << int(row.key_code) << " twice";
    EXPECT_EQ(morse::findRow(row.key_code), &row);
    if (!row.isLayout()) {
      EXPECT_GE(row.morse.size(), 1u);
      EXPECT_LE(row.morse.size(), 6u);
      EXPECT_EQ(row.morse.find_first_not_of(".-"), std::string_view::npos) << row.key_code;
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
    EXPECT_EQ(big->morse, small->morse) << capital;
    EXPECT_EQ(big->order, KeyOrder::ShowFirst);
    EXPECT_EQ(small->order, KeyOrder::SoundFirst);
  }
  for (char digit = '0'; digit <= '9'; ++digit) {
    EXPECT_EQ(morse::findRow(digit)->order, KeyOrder::ShowFirst) << digit;
    EXPECT_EQ(morse::findRow(digit)->morse.size(), 5u) << digit;
  }
}

TEST(CodeTableTest, InternationalCodes) {
  // clang-format off
  std::map<char, std::string_view> expected = {
      {'A', ".-"},      {'J', ".---"},    {'Q', "--.-"},    {'Y', "-.--"},   {'Z', "--.."},
      {'0', "-----"},   {'1', ".----"},   {'5', "....."},   {'9', "----."},  {',', "--..--"},
      {'.', ".-.-.-"},  {'?', "..--.."},  {';', "-.-.-."},  {':', "---..."}, {'/', "-..-."},
      {'-', "-....-"},  {'\'', ".----."}, {'(', "-.--.-"},  {')', "-.--.-"}, {'_', "..--.-"},
  };
  // clang-format on
  for (auto [key_code, expected_morse] : expected) {
    ASSERT_NE(morse::findRow(key_code), nullptr) << key_code;
    EXPECT_EQ(morse::findRow(key_code)->morse, expected_morse) << key_code;
  }
  for (char mark : std::string_view(",.?;:/-'()_")) {
    EXPECT_EQ(morse::findRow(mark)->order, KeyOrder::SoundFirst) << mark;
  }
}

// The reference for the whole table, written here from International Morse
// Code (ITU-R M.1677-1), not from the product's table: the letters in
// alphabetical order, the digits by the standard's rule, and the eleven
// punctuation marks the program keys.
std::map<char, std::string> referenceCodes() {
  // clang-format off
  const char* const letters[26] = {
      ".-",   "-...", "-.-.", "-..",  ".",    "..-.", "--.",  "....", "..",   ".---",
      "-.-",  ".-..", "--",   "-.",   "---",  ".--.", "--.-", ".-.",  "...",  "-",
      "..-",  "...-", ".--",  "-..-", "-.--", "--..",
  };
  const std::pair<char, const char*> marks[11] = {
      {',', "--..--"}, {'.', ".-.-.-"}, {'?', "..--.."}, {';', "-.-.-."},
      {':', "---..."}, {'/', "-..-."},  {'-', "-....-"}, {'\'', ".----."},
      {'(', "-.--.-"}, {')', "-.--.-"}, {'_', "..--.-"},
  };
  // clang-format on
  std::map<char, std::string> codes;
  for (int i = 0; i < 26; ++i) codes[static_cast<char>('A' + i)] = letters[i];
  // Five elements each: 1 to 5 are n dots, then dashes; 6 to 9 and 0 (as 10)
  // are n - 5 dashes, then dots.
  for (int n = 1; n <= 10; ++n) {
    codes[static_cast<char>('0' + n % 10)] =
        n <= 5 ? std::string(n, '.') + std::string(5 - n, '-')
               : std::string(n - 5, '-') + std::string(10 - n, '.');
  }
  for (const auto& [mark, code] : marks) codes[mark] = code;
  return codes;
}

// Every row with a code but the small letters (which share their capital's
// code, checked above) is one of the 47 characters, with its code.
TEST(CodeTableTest, EveryCodeMatchesTheInternationalTable) {
  const std::map<char, std::string> reference = referenceCodes();
  ASSERT_EQ(reference.size(), 47u);
  std::set<char> keyed;
  for (const morse::CodeRow& row : CodeTable) {
    if (row.isLayout() || (row.key_code >= 'a' && row.key_code <= 'z')) continue;
    const char key_code = static_cast<char>(row.key_code);
    keyed.insert(key_code);
    auto expected = reference.find(key_code);
    ASSERT_NE(expected, reference.end())
        << "key " << int(row.key_code) << " is not in the reference";
    EXPECT_EQ(row.morse, expected->second) << key_code;
  }
  EXPECT_EQ(keyed.size(), reference.size()) << "characters of the reference missing";
}

TEST(CodeTableTest, DisplayForm) {
  EXPECT_EQ(morse::displayForm(*morse::findRow('A')), "A \xF9- ");
  EXPECT_EQ(morse::displayForm(*morse::findRow('b')), "b -\xF9\xF9\xF9 ");
}

}  // namespace
