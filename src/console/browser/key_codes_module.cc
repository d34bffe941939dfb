#include <emscripten.h>

#include "console/browser/browser_key_codes.h"

// browserKeyCodes for the node test of the key mapping: -1 for Ctrl-Break,
// otherwise the number of codes times 65536 plus the first code times 256
// plus the second (a key gives at most two: 0 and a scan code).
extern "C" EMSCRIPTEN_KEEPALIVE int keywarbler_key_codes(const char* key, const char* code,
                                                         int modifiers) {
  std::vector<console::KeyEvent> events = console::browserKeyCodes(key, code, modifiers);
  int packed = static_cast<int>(events.size()) << 16;
  for (size_t i = 0; i < events.size() && i < 2; ++i) {
    if (events[i].kind == console::KeyEvent::Kind::kBreak) return -1;
    packed |= events[i].code << (i == 0 ? 8 : 0);
  }
  return packed;
}
