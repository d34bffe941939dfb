#include "console/browser/browser_keyboard.h"

#include <emscripten.h>

#include <cmath>

#include "console/browser/browser_key_codes.h"
#include "console/browser/page_calls.h"

namespace console {

bool BrowserKeyboard::press(std::string_view key, std::string_view code, int modifiers) {
  std::vector<KeyEvent> events = browserKeyCodes(key, code, modifiers);
  queue_.add(events);
  return !events.empty();
}

KeyEvent BrowserKeyboard::read() {
  waitForKey();
  return queue_.take();
}

bool BrowserKeyboard::keyWaiting() { return queue_.ready(); }

void BrowserKeyboard::waitForKey() {
  page::keyWaitBegins();
  while (!keyWaiting()) page::waitForPageKeyPress();
}

std::optional<TimePoint> BrowserKeyboard::breakPressedAt() { return queue_.breakAt(); }

void BrowserKeyboard::sleepUntilOrBreak(TimePoint deadline) {
  const double wake_ms = pageMilliseconds(deadline);
  while (!queue_.breakAt()) {
    const double remaining_ms = wake_ms - emscripten_get_now();
    if (remaining_ms <= 0) return;
    page::waitForPageKeyPressWithin(std::ceil(remaining_ms));
  }
}

void BrowserKeyboard::discardQueued() { queue_.clearCodes(); }

}  // namespace console
