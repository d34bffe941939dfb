/*
 * Turns a key decoded by libtermkey into key events. The key's type picks one of three lookups,
 * for characters, named keys or function keys, and appendPcKey() adds the outcome to the caller's
 * vector. Other types append nothing.
 */
#include "console/terminal/input/pc_key_codes.h"

#include <optional>

#include "console/keys/pc_keys.h"

namespace console {

namespace {

// The modifier bits of libtermkey are passed on unconverted as the PC modifier mask, which is
// right only while these constants agree.
static_assert(kShiftKey == TERMKEY_KEYMOD_SHIFT && kAltKey == TERMKEY_KEYMOD_ALT &&
              kCtrlKey == TERMKEY_KEYMOD_CTRL);

std::optional<PcNamedKey> namedKey(TermKeySym sym) {
  switch (sym) {
    case TERMKEY_SYM_BACKSPACE:
    // Many terminals send 0x7F, decoded as DEL, for the Backspace key; the Delete key has its own
    // symbol below.
    case TERMKEY_SYM_DEL:
      return PcNamedKey::kBackspace;
    case TERMKEY_SYM_TAB:
      return PcNamedKey::kTab;
    case TERMKEY_SYM_ENTER:
      return PcNamedKey::kEnter;
    case TERMKEY_SYM_ESCAPE:
      return PcNamedKey::kEscape;
    case TERMKEY_SYM_SPACE:
      return PcNamedKey::kSpace;
    case TERMKEY_SYM_UP:
      return PcNamedKey::kUp;
    case TERMKEY_SYM_DOWN:
      return PcNamedKey::kDown;
    case TERMKEY_SYM_LEFT:
      return PcNamedKey::kLeft;
    case TERMKEY_SYM_RIGHT:
      return PcNamedKey::kRight;
    case TERMKEY_SYM_BEGIN:
      return PcNamedKey::kCentre;
    case TERMKEY_SYM_HOME:
    // Terminals that send ESC[1~ and ESC[4~ for Home and End have them decoded as Find and Select.
    case TERMKEY_SYM_FIND:
      return PcNamedKey::kHome;
    case TERMKEY_SYM_END:
    case TERMKEY_SYM_SELECT:
      return PcNamedKey::kEnd;
    case TERMKEY_SYM_PAGEUP:
      return PcNamedKey::kPageUp;
    case TERMKEY_SYM_PAGEDOWN:
      return PcNamedKey::kPageDown;
    case TERMKEY_SYM_INSERT:
      return PcNamedKey::kInsert;
    case TERMKEY_SYM_DELETE:
      return PcNamedKey::kDelete;
    default:
      return std::nullopt;
  }
}

// F13..F20 are what the Linux console and rxvt send for Shift+F3..Shift+F10.
std::optional<PcKey> functionKey(int number, int modifiers) {
  // F11 and F12 lie below the range and keep their numbers, as does F13 with a modifier already
  // set.
  if (number >= 13 && number <= 20 && modifiers == 0) {
    return pcKeyForFunctionKey(number - 10, kShiftKey);
  }
  return pcKeyForFunctionKey(number, modifiers);
}

}  // namespace

void appendPcKeyCodes(const TermKeyKey& key, std::vector<KeyEvent>& out) {
  int modifiers = key.modifiers;
  switch (key.type) {
    case TERMKEY_TYPE_UNICODE:
      // An exact match: with Shift or Alt held as well, the key goes on as an ordinary character.
      if (key.code.codepoint == '\\' && modifiers == kCtrlKey) {
        out.push_back({KeyEvent::Kind::kBreak, 0});
        return;
      }
      appendPcKey(pcKeyForCharacter(static_cast<char32_t>(key.code.codepoint), modifiers), out);
      return;
    case TERMKEY_TYPE_KEYSYM:
      if (auto named = namedKey(key.code.sym))
        appendPcKey(pcKeyForNamedKey(*named, modifiers), out);
      return;
    case TERMKEY_TYPE_FUNCTION:
      appendPcKey(functionKey(key.code.number, modifiers), out);
      return;
    default:
      // Mouse, position and mode reports, control strings, unknown CSI.
      return;
  }
}

}  // namespace console
