#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "console/clock.h"
#include "console/keyboard.h"

namespace console {

/// What a keyboard holds for the program to read: the PC key codes typed
/// ahead, in order, the moment Ctrl-Break was pressed and whether input has
/// ended. A break, then the end of input, is read before any code, and stays
/// to be read again. It takes no lock: QueuedKeyboard guards it with its own.
class KeyQueue {
 public:
  /// Codes queued beyond this many are dropped (keying them would take
  /// weeks); a break is still noted.
  static constexpr std::size_t kMaxCodes = std::size_t{1} << 20;

  /// Ctrl-Break's moment is read from `clock`, the program's.
  explicit KeyQueue(Clock& clock) : clock_(clock) {}

  /// Queues the codes among `events`, notes the first break with the
  /// moment now, and an end of input.
  void add(const std::vector<KeyEvent>& events);

  /// True when take() has something: a break, the end of input or a code.
  bool ready() const { return break_at_ || ended_ || !codes_.empty(); }
  /// The next thing to read; only while ready().
  KeyEvent take();
  /// When Ctrl-Break was pressed, once it has been.
  std::optional<TimePoint> breakAt() const { return break_at_; }
  /// Drops the queued codes; a break and the end of input stay.
  void clearCodes() { codes_.clear(); }

 private:
  Clock& clock_;
  std::deque<std::uint8_t> codes_;
  std::optional<TimePoint> break_at_;
  bool ended_ = false;
};

}  // namespace console
