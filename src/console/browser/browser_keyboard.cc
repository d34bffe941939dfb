#include "console/browser/browser_keyboard.h"

#include "console/browser/browser_key_codes.h"
#include "console/browser/page_calls.h"

namespace console {

bool BrowserKeyboard::press(std::string_view key, std::string_view code, int modifiers) {
  std::vector<KeyEvent> events = browserKeyCodes(key, code, modifiers);
  for (const KeyEvent& event : events) {
    if (event.kind == KeyEvent::Kind::kBreak) {
      break_pending_ = true;
    } else {
      queue_.push_back(event.code);
    }
  }
  return !events.empty();
}

KeyEvent BrowserKeyboard::read() {
  waitForKey();
  if (break_pending_) return {KeyEvent::Kind::kBreak, 0};
  std::uint8_t code = queue_.front();
  queue_.pop_front();
  return {KeyEvent::Kind::kCode, code};
}

bool BrowserKeyboard::keyWaiting() { return break_pending_ || !queue_.empty(); }

void BrowserKeyboard::waitForKey() {
  page::keyWaitBegins();
  while (!keyWaiting()) page::waitForPageKeyPress();
}

bool BrowserKeyboard::breakPending() { return break_pending_; }

void BrowserKeyboard::discardQueued() { queue_.clear(); }

}  // namespace console
