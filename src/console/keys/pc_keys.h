#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "console/keyboard.h"

namespace console {

/// A key code as the PC's keyboard BIOS hands it over: a character code, or
/// (extended) 0 followed by a scan code.
struct PcKey {
  bool extended;
  std::uint8_t code;

  bool operator==(const PcKey&) const = default;
};

/// The key code of Esc, the key that ends practice.
inline constexpr std::uint8_t kEscKey = 27;

/// Modifier bits, the same values as libtermkey's, so that its keys need no
/// translation.
inline constexpr int kShiftKey = 1;
inline constexpr int kAltKey = 2;
inline constexpr int kCtrlKey = 4;

/// The keys without a character of their own that the PC gives codes for.
enum class PcNamedKey {
  kBackspace,
  kTab,
  kEnter,
  kEscape,
  kSpace,
  kUp,
  kDown,
  kLeft,
  kRight,
  kCentre,  // the keypad's 5 with Num Lock off
  kHome,
  kEnd,
  kPageUp,
  kPageDown,
  kInsert,
  kDelete,
};

/// The PC's codes for a printable ASCII character (32..126) typed with
/// `modifiers`: the character itself, its control code with Ctrl, or 0 and
/// the key's scan code with Alt. Shift with a letter gives the capital. No
/// value when the PC has no code for the combination.
std::optional<PcKey> pcKeyForCharacter(char32_t character, int modifiers);

/// The PC's codes for a named key with `modifiers` (Shift alone changes only
/// Tab).
std::optional<PcKey> pcKeyForNamedKey(PcNamedKey key, int modifiers);

/// F1..F12 alone and with Shift, Ctrl or Alt: 0 and the BIOS scan code.
std::optional<PcKey> pcKeyForFunctionKey(int number, int modifiers);

/// Appends `key` as the keyboard hands it over, one code a read: its
/// character code, or 0 and its scan code; nothing when there is no key.
void appendPcKey(std::optional<PcKey> key, std::vector<KeyEvent>& out);

/// The scan code of the letter key `upper` (A..Z) on the PC keyboard.
std::optional<std::uint8_t> letterScanCode(char upper);

}  // namespace console
