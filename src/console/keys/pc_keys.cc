/*
 * Turns a character, a named key or a function key, with its modifier bits, into the code a PC
 * keyboard gives. The three public lookups each switch on the whole modifier value, so a
 * combination without a case of its own, such as Ctrl with Alt, yields no value. Characters are
 * mapped by arithmetic and small switches, letters with Alt by a search of the keyboard rows, and
 * named keys by a table row. appendPcKey then flattens a result into the key events that a queue
 * takes. Nothing here keeps state, so calls may come in any order.
 */
#include "console/keys/pc_keys.h"

namespace console {

namespace {

constexpr int kShift = kShiftKey;
constexpr int kAlt = kAltKey;
constexpr int kCtrl = kCtrlKey;

constexpr PcKey character(std::uint8_t code) { return {false, code}; }
constexpr PcKey scan(std::uint8_t code) { return {true, code}; }

bool isLetter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Takes letters only: everything from 'a' upwards is moved down by 32, so callers check isLetter
// first.
char upperOf(char32_t c) { return static_cast<char>(c >= 'a' ? c - 'a' + 'A' : c); }

std::optional<PcKey> altCharacter(char32_t c) {
  if (isLetter(c)) {
    if (auto code = letterScanCode(upperOf(c))) return scan(*code);
    return std::nullopt;
  }
  // The digit row runs on from 120: '1' gives 120 and '9' gives 128, and '0', '-' and '=' follow
  // as 129 to 131, as they lie on the keyboard.
  if (c >= '1' && c <= '9') return scan(static_cast<std::uint8_t>(120 + (c - '1')));
  switch (c) {
    case '0':
      return scan(129);
    case '-':
      return scan(130);
    case '=':
      return scan(131);
    case ' ':
      return character(' ');
    default:
      return std::nullopt;
  }
}

// Ctrl with a character: the C0 control code the PC gives, Ctrl-@ (also
// Ctrl-2 and Ctrl-Space, which terminals send as NUL) as 0 and scan code 3.
std::optional<PcKey> ctrlCharacter(char32_t c) {
  // Both cases give the same code: 'c' and 'C' become 'C' - 'A' + 1 = 3.
  if (isLetter(c)) return character(static_cast<std::uint8_t>(upperOf(c) - 'A' + 1));
  switch (c) {
    case '@':
    case '2':
    case ' ':
      return scan(3);
    case '[':
      return character(kEscKey);
    case ']':
      return character(29);
    case '^':
    case '6':
      return character(30);
    case '_':
    case '-':
      return character(31);
    default:
      return std::nullopt;
  }
}

// The PC's codes for one key alone (or with Shift, which these keys ignore),
// with Ctrl and with Alt. A missing entry means the PC has no code for it.
struct KeyRow {
  std::optional<PcKey> plain, ctrl, alt;
};

KeyRow namedKeyRow(PcNamedKey key) {
  switch (key) {
    case PcNamedKey::kBackspace:
      return KeyRow{character(8), character(127), scan(14)};
    case PcNamedKey::kTab:
      return KeyRow{character(9), scan(148), scan(165)};
    case PcNamedKey::kEnter:
      return KeyRow{character(13), character(10), scan(28)};
    case PcNamedKey::kEscape:
      return KeyRow{character(kEscKey), std::nullopt, scan(1)};
    case PcNamedKey::kSpace:
      return KeyRow{character(' '), scan(3), character(' ')};
    case PcNamedKey::kUp:
      return KeyRow{scan(72), scan(141), scan(152)};
    case PcNamedKey::kDown:
      return KeyRow{scan(80), scan(145), scan(160)};
    case PcNamedKey::kLeft:
      return KeyRow{scan(75), scan(115), scan(155)};
    case PcNamedKey::kRight:
      return KeyRow{scan(77), scan(116), scan(157)};
    case PcNamedKey::kCentre:
      return KeyRow{scan(76), scan(143), std::nullopt};
    case PcNamedKey::kHome:
      return KeyRow{scan(71), scan(119), scan(151)};
    case PcNamedKey::kEnd:
      return KeyRow{scan(79), scan(117), scan(159)};
    case PcNamedKey::kPageUp:
      return KeyRow{scan(73), scan(132), scan(153)};
    case PcNamedKey::kPageDown:
      return KeyRow{scan(81), scan(118), scan(161)};
    case PcNamedKey::kInsert:
      return KeyRow{scan(82), scan(146), scan(162)};
    case PcNamedKey::kDelete:
      return KeyRow{scan(83), scan(147), scan(163)};
  }
  // Reached only by a value outside the enumeration, which then has no code in any column.
  return {};
}

}  // namespace

// The scan codes of the letter keys, row by row as they lie on the keyboard:
// Alt+letter gives 0 and the letter key's scan code.
std::optional<std::uint8_t> letterScanCode(char upper) {
  static constexpr struct {
    const char* keys;
    std::uint8_t first;
  } kRows[] = {{"QWERTYUIOP", 16}, {"ASDFGHJKL", 30}, {"ZXCVBNM", 44}};
  for (const auto& row : kRows) {
    for (int i = 0; row.keys[i] != '\0'; ++i) {
      // The place in the row is the offset from its first code: 'D' is third in its row, so 30 + 2
      // = 32. A lower-case letter matches nothing, which is why altCharacter raises it first.
      if (row.keys[i] == upper) return static_cast<std::uint8_t>(row.first + i);
    }
  }
  return std::nullopt;
}

void appendPcKey(std::optional<PcKey> key, std::vector<KeyEvent>& out) {
  if (!key) return;
  // The leading 0 tells the reader that a scan code follows, so F1 arrives as 0 and then 59, in
  // two reads.
  if (key->extended) out.push_back({KeyEvent::Kind::kCode, 0});
  out.push_back({KeyEvent::Kind::kCode, key->code});
}

std::optional<PcKey> pcKeyForCharacter(char32_t c, int modifiers) {
  // The range check also makes the later casts to a byte lossless.
  if (c < 0x20 || c > 0x7e) return std::nullopt;
  switch (modifiers) {
    case 0:
      return character(static_cast<std::uint8_t>(c));
    case kShift:
      // Only letters change here; a symbol must already be the shifted one, since '1' with Shift
      // stays '1'.
      return character(static_cast<std::uint8_t>(isLetter(c) ? upperOf(c) : c));
    case kCtrl:
      return ctrlCharacter(c);
    case kCtrl | kShift:
      // With Shift added only letters keep their control code, so '_' gives 31 with Ctrl alone but
      // nothing here.
      if (isLetter(c)) return ctrlCharacter(c);
      return std::nullopt;
    case kAlt:
      return altCharacter(c);
    case kAlt | kShift:
      if (isLetter(c)) return altCharacter(c);
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

std::optional<PcKey> pcKeyForNamedKey(PcNamedKey key, int modifiers) {
  KeyRow row = namedKeyRow(key);
  switch (modifiers) {
    case 0:
      return row.plain;
    case kShift:
      // Shift+Tab is the one key here that Shift changes.
      if (key == PcNamedKey::kTab) return scan(15);
      return row.plain;
    case kCtrl:
      return row.ctrl;
    case kAlt:
      return row.alt;
    default:
      return std::nullopt;
  }
}

std::optional<PcKey> pcKeyForFunctionKey(int number, int modifiers) {
  if (number < 1 || number > 12) return std::nullopt;
  int base;
  switch (modifiers) {
    case 0:
      base = 0;
      break;
    case kShift:
      base = 1;
      break;
    case kCtrl:
      base = 2;
      break;
    case kAlt:
      base = 3;
      break;
    default:
      return std::nullopt;
  }
  if (number <= 10) {
    static constexpr std::uint8_t kF1[] = {59, 84, 94, 104};
    // F1 to F10 are consecutive within each modifier's block: Ctrl-F3 is 94 + 3 - 1 = 96.
    return scan(static_cast<std::uint8_t>(kF1[base] + number - 1));
  }
  // F11 and F12 lie apart from the others, in pairs: 133 plain, 135 with Shift, 137 with Ctrl and
  // 139 with Alt, so Alt-F12 is 133 + 6 + 1 = 140.
  return scan(static_cast<std::uint8_t>(133 + (base == 0 ? 0 : 2 * base) + (number - 11)));
}

}  // namespace console
