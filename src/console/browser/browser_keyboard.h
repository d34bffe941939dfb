#pragma once

#include <cstdint>
#include <deque>
#include <string_view>

#include "console/keyboard.h"

namespace console {

/// The page's keyboard as a queue of PC key codes. The page's keydown
/// handler hands each key press to press(); as the page has one thread,
/// that happens while the program waits (a read on an empty queue, or a
/// pause), never in the middle of one of its steps.
class BrowserKeyboard final : public Keyboard {
 public:
  /// Queues the PC's codes for one key press (see browserKeyCodes). True
  /// when the press gave the program anything, so that the page keeps the
  /// key from the browser.
  bool press(std::string_view key, std::string_view code, int modifiers);

  KeyEvent read() override;
  bool keyWaiting() override;
  void waitForKey() override;
  bool breakPending() override;
  void discardQueued() override;

 private:
  std::deque<std::uint8_t> queue_;
  bool break_pending_ = false;
};

}  // namespace console
