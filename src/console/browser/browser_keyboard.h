#pragma once

#include <string_view>

#include "console/browser/browser_clock.h"
#include "console/keys/queued_keyboard.h"

namespace console {

/// The page's keyboard as a queue of PC key codes. The page's keydown
/// handler hands each key press to press(); as the page has one thread,
/// that happens while the program waits (a read on an empty queue, or a
/// pause), never in the middle of one of its steps. A pause of a key keyed
/// ahead sleeps here (sleepUntilOrBreak) so that Ctrl-Break wakes it.
class BrowserKeyboard final : public QueuedKeyboard {
 public:
  /// Queues the PC's codes for one key press (see browserKeyCodes). True
  /// when the press gave the program anything, so that the page keeps the
  /// key from the browser.
  bool press(std::string_view key, std::string_view code, int modifiers);

  BrowserKeyboard() : QueuedKeyboard(clock_) {}

  void waitForKey() override;
  /// Gives the browser its turn meanwhile, waking at each key press taken.
  void sleepUntilOrBreak(TimePoint deadline) override;

 private:
  // Ctrl-Break's moment is on the page's clock.
  BrowserClock clock_;
};

}  // namespace console
