#pragma once

#include <cstdint>
#include <optional>

#include "console/clock.h"

namespace console {

/// What a read of the keyboard yields: a PC key code, Ctrl-Break, or the end
/// of input (the terminal went away).
struct KeyEvent {
  enum class Kind { kCode, kBreak, kHangUp };
  Kind kind = Kind::kCode;
  std::uint8_t code = 0;
};

/// The keyboard as a queue of PC key codes (one byte per read; a key without
/// a character code arrives as 0 and then its scan code). Ctrl-Break is noted
/// the moment it is pressed, with that moment on the program's clock, and
/// counts as a waiting key.
class Keyboard {
 public:
  virtual ~Keyboard() = default;
  /// Blocks until a key code, a break or the end of input is pending. A
  /// pending break or end of input is reported before any queued code.
  virtual KeyEvent read() = 0;
  /// True when read() would not block.
  virtual bool keyWaiting() = 0;
  /// Blocks, without reading, until keyWaiting() is true.
  virtual void waitForKey() = 0;
  /// When Ctrl-Break was pressed, on the program's clock, once it has been.
  virtual std::optional<TimePoint> breakPressedAt() = 0;
  /// True once Ctrl-Break has been pressed.
  bool breakPending() { return breakPressedAt().has_value(); }
  /// Sleeps until `deadline` on the program's clock, or until Ctrl-Break is
  /// pressed if that comes first (at once when it has been).
  virtual void sleepUntilOrBreak(TimePoint deadline) = 0;
  /// Empties the queue of key codes.
  virtual void discardQueued() = 0;
};

}  // namespace console
