#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

#include "console/clock.h"
#include "console/keyboard.h"
#include "console/keys/key_queue.h"

namespace console {

/// A keyboard whose key presses arrive in a KeyQueue from elsewhere (the
/// terminal's keyboard thread, the page's key handler): it answers the
/// program's reads from the queue under one lock. A platform says only how
/// the program waits for the next arrival: the terminal's sleeps on the
/// queue (awaitKey, awaitBreakUntil), the page's gives the browser its turn.
class QueuedKeyboard : public Keyboard {
 public:
  KeyEvent read() override;
  bool keyWaiting() override;
  std::optional<TimePoint> breakPressedAt() override;
  void discardQueued() override;

 protected:
  /// Ctrl-Break's moment is read from `clock`, the program's; it is only
  /// kept here, so a member of the platform's own may be named.
  explicit QueuedKeyboard(Clock& clock) : queue_(clock) {}

  /// Queues what a key press or signal gave and wakes a wait on the queue.
  void add(const std::vector<KeyEvent>& events);
  /// Sleeps until keyWaiting() is true.
  void awaitKey();
  /// Sleeps until Ctrl-Break is pressed or `deadline` passes, whichever
  /// comes first.
  void awaitBreakUntil(TimePoint deadline);

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  KeyQueue queue_;
};

}  // namespace console
