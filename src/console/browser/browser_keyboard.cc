/*
 * Queues the codes of each page key press and lets the program sleep until a key or a deadline
 * arrives.
 */
#include "console/browser/browser_keyboard.h"

#include <emscripten.h>

#include <cmath>

#include "console/browser/browser_key_codes.h"
#include "console/browser/page_calls.h"

namespace console {

bool BrowserKeyboard::press(std::string_view key, std::string_view code, int modifiers) {
  std::vector<KeyEvent> events = browserKeyCodes(key, code, modifiers);
  add(events);
  return !events.empty();
}

void BrowserKeyboard::waitForKey() {
  // Announced even when a key is already queued and the loop below never waits.
  page::keyWaitBegins();
  while (!keyWaiting()) page::waitForPageKeyPress();
}

void BrowserKeyboard::sleepUntilOrBreak(TimePoint deadline) {
  const double wake_ms = pageMilliseconds(deadline);
  while (!breakPending()) {
    const double remaining_ms = wake_ms - emscripten_get_now();
    if (remaining_ms <= 0) return;
    // Rounded up, so 0.4 ms left waits 1 ms. A key press can end the wait early, so the loop works
    // out the remainder afresh.
    page::waitForPageKeyPressWithin(std::ceil(remaining_ms));
  }
}

}  // namespace console
