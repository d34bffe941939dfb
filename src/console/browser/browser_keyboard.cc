#include "console/browser/browser_keyboard.h"

#include <emscripten.h>

#include <cmath>

#include "console/browser/browser_clock.h"
#include "console/browser/browser_key_codes.h"
#include "console/browser/page_calls.h"

namespace console {

bool BrowserKeyboard::press(std::string_view key, std::string_view code, int modifiers) {
  std::vector<KeyEvent> events = browserKeyCodes(key, code, modifiers);
  for (const KeyEvent& event : events) {
    if (event.kind == KeyEvent::Kind::kBreak) {
      if (!break_at_) break_at_ = BrowserClock().now();
    } else {
      queue_.push_back(event.code);
    }
  }
  return !events.empty();
}

KeyEvent BrowserKeyboard::read() {
  waitForKey();
  if (break_at_) return {KeyEvent::Kind::kBreak, 0};
  std::uint8_t code = queue_.front();
  queue_.pop_front();
  return {KeyEvent::Kind::kCode, code};
}

bool BrowserKeyboard::keyWaiting() { return break_at_ || !queue_.empty(); }

void BrowserKeyboard::waitForKey() {
  page::keyWaitBegins();
  while (!keyWaiting()) page::waitForPageKeyPress();
}

std::optional<TimePoint> BrowserKeyboard::breakPressedAt() { return break_at_; }

void BrowserKeyboard::sleepUntilOrBreak(TimePoint deadline) {
  const double wake_ms = pageMilliseconds(deadline);
  while (!break_at_) {
    const double remaining_ms = wake_ms - emscripten_get_now();
    if (remaining_ms <= 0) return;
    page::waitForPageKeyPressWithin(std::ceil(remaining_ms));
  }
}

void BrowserKeyboard::discardQueued() { queue_.clear(); }

}  // namespace console
