#pragma once

#include <termkey.h>

#include <vector>

#include "console/keyboard.h"

namespace console {

/// Appends what the PC keyboard gives for one key that libtermkey decoded
/// from an escape sequence: its character code, or 0 and its PC scan code
/// for a key without one, or a break event for Ctrl-\. A key, or a key and
/// modifier combination, that the PC has no code for appends nothing.
void appendPcKeyCodes(const TermKeyKey& key, std::vector<KeyEvent>& out);

}  // namespace console
