/*
 * Holds the constant table of what each key does and answers lookups in it. Small constexpr
 * builders make its rows, one for each way a key can behave. A key code goes through findRow() to
 * its row, and a character's row then goes through displayForm() to become screen text.
 */
#include "morse/code_table.h"

#include <algorithm>

namespace morse {

namespace {

constexpr CodeRow show(char key_code, std::string_view morse) {
  // The row keeps only a view of the Morse code, so the argument must outlive the table, as a
  // string literal does.
  return {static_cast<std::uint8_t>(key_code), morse, KeyOrder::ShowFirst, Layout::kNone};
}
constexpr CodeRow sound(char key_code, std::string_view morse) {
  return {static_cast<std::uint8_t>(key_code), morse, KeyOrder::SoundFirst, Layout::kNone};
}
constexpr CodeRow layout(char key_code, Layout action) {
  // The order is only a filler here: Keyer::key() returns from its layout branch before it looks
  // at it.
  return {static_cast<std::uint8_t>(key_code), "", KeyOrder::ShowFirst, action};
}

}  // namespace

// International Morse Code (ITU-R M.1677-1). Capitals and digits are shown
// before they sound; small letters and punctuation sound first. Both
// parentheses take the six-element code.
// clang-format off
const std::array<CodeRow, 76> CodeTable = {{
    show('A', ".-"),      show('B', "-..."),    show('C', "-.-."),    show('D', "-.."),
    show('E', "."),       show('F', "..-."),    show('G', "--."),     show('H', "...."),
    show('I', ".."),      show('J', ".---"),    show('K', "-.-"),     show('L', ".-.."),
    show('M', "--"),      show('N', "-."),      show('O', "---"),     show('P', ".--."),
    show('Q', "--.-"),    show('R', ".-."),     show('S', "..."),     show('T', "-"),
    show('U', "..-"),     show('V', "...-"),    show('W', ".--"),     show('X', "-..-"),
    show('Y', "-.--"),    show('Z', "--.."),

    sound('a', ".-"),     sound('b', "-..."),   sound('c', "-.-."),   sound('d', "-.."),
    sound('e', "."),      sound('f', "..-."),   sound('g', "--."),    sound('h', "...."),
    sound('i', ".."),     sound('j', ".---"),   sound('k', "-.-"),    sound('l', ".-.."),
    sound('m', "--"),     sound('n', "-."),     sound('o', "---"),    sound('p', ".--."),
    sound('q', "--.-"),   sound('r', ".-."),    sound('s', "..."),    sound('t', "-"),
    sound('u', "..-"),    sound('v', "...-"),   sound('w', ".--"),    sound('x', "-..-"),
    sound('y', "-.--"),   sound('z', "--.."),

    show('0', "-----"),   show('1', ".----"),   show('2', "..---"),   show('3', "...--"),
    show('4', "....-"),   show('5', "....."),   show('6', "-...."),   show('7', "--..."),
    show('8', "---.."),   show('9', "----."),

    sound(',', "--..--"), sound('.', ".-.-.-"), sound('?', "..--.."), sound(';', "-.-.-."),
    sound(':', "---..."), sound('/', "-..-."),  sound('-', "-....-"), sound('\'', ".----."),
    sound('(', "-.--.-"), sound(')', "-.--.-"), sound('_', "..--.-"),

    layout(' ', Layout::kFiveBlanks), layout('\r', Layout::kLineEnd),
    layout('\t', Layout::kTenBlanks),
}};
// clang-format on

const CodeRow* findRow(std::uint8_t key_code) {
  // The scan compares exact codes, so 'a' (97) and 'A' (65) find different rows; were a code
  // entered twice, the first row would win.
  auto row = std::find_if(CodeTable.begin(), CodeTable.end(),
                          [key_code](const CodeRow& r) { return r.key_code == key_code; });
  // The pointer leads into the table itself, so it stays valid and the caller must not free it.
  return row == CodeTable.end() ? nullptr : &*row;
}

std::string displayForm(const CodeRow& row) {
  std::string form;
  form += static_cast<char>(row.key_code);
  form += ' ';
  // For 'A' with ".-" the result is five bytes: 'A', blank, 249, '-', blank. A layout row's empty
  // code would add nothing here, leaving the key code and two blanks.
  for (char element : row.morse) form += element == '.' ? static_cast<char>(kDotGlyph) : '-';
  form += ' ';
  return form;
}

}  // namespace morse
