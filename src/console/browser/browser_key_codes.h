#pragma once

#include <string_view>
#include <vector>

#include "console/keyboard.h"

namespace console {

/// Modifier bit for AltGr, which the page reports beside pc_keys.h's Shift,
/// Alt and Ctrl bits: the character it composed is typed as it is.
inline constexpr int kAltGraphKey = 8;

/// What the PC keyboard gives for one key press in the browser. `key` and
/// `code` are the KeyboardEvent's fields of those names (the character or
/// key name the layout gives, and the physical key); `modifiers` holds the
/// Shift, Alt, Ctrl and AltGr bits. A character comes as itself (in code page
/// 437), a key without one as 0 and its PC scan code, Alt with a letter or
/// digit as 0 and the scan code of that physical key; Ctrl with Pause/Break
/// or with the backslash key is Ctrl-Break. Empty for what the PC has no code
/// for, such as a modifier key alone.
std::vector<KeyEvent> browserKeyCodes(std::string_view key, std::string_view code, int modifiers);

}  // namespace console
