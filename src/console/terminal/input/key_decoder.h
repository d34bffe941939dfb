#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/clock.h"
#include "console/keyboard.h"

typedef struct TermKey TermKey;

namespace console {

/// Turns the bytes a terminal sends for key presses into PC key codes, as
/// the PC keyboard BIOS gives them (a key without a character code as 0 and
/// then its scan code), and Ctrl-\ into a break event. A pure parser: no I/O,
/// and the caller says what time it is. Escape sequences it cannot map
/// (reports, mouse, control strings, keys the PC has no code for) vanish
/// whole; non-ASCII characters give nothing.
///
/// A lone Esc, or a sequence cut short, waits for more bytes until
/// deadline(); settle() at or after it turns a lone Esc into Esc and drops
/// an unfinished sequence.
class KeyDecoder {
 public:
  /// `terminal_name` is TERM; its terminfo description tells the key strings.
  explicit KeyDecoder(const std::string& terminal_name);
  ~KeyDecoder();
  KeyDecoder(const KeyDecoder&) = delete;
  KeyDecoder& operator=(const KeyDecoder&) = delete;

  /// Decodes `bytes` received at `now`; returns the events they complete.
  std::vector<KeyEvent> push(std::string_view bytes, TimePoint now);
  /// When what waits must be settled; empty when nothing waits.
  std::optional<TimePoint> deadline() const;
  /// Settles what waits once `now` has reached the deadline.
  std::vector<KeyEvent> settle(TimePoint now);

  /// How long a lone Esc waits for the rest of a sequence.
  milliseconds waitTime() const { return wait_time_; }

 private:
  // Where the framer stands in the byte stream; see key_decoder.cc.
  enum class State {
    kGround,
    kEscape,
    kEscapeEscape,
    kCsi,
    kCsiLinuxFunction,
    kCsiX10Mouse,
    kSs3,
    kString,
    kStringEscape,
  };

  void pushByte(unsigned char byte, std::vector<KeyEvent>& out);
  void ground(unsigned char byte, std::vector<KeyEvent>& out);
  void escape(unsigned char byte, std::vector<KeyEvent>& out);
  void escapeEscape(unsigned char byte, std::vector<KeyEvent>& out);
  void csi(unsigned char byte, std::vector<KeyEvent>& out);
  void csiLinuxFunction(unsigned char byte, std::vector<KeyEvent>& out);
  void csiX10Mouse();
  void ss3(unsigned char byte, std::vector<KeyEvent>& out);
  void string(unsigned char byte);
  void stringEscape(unsigned char byte, std::vector<KeyEvent>& out);
  void rewriteModifiedSs3();
  void abandon(unsigned char byte, std::vector<KeyEvent>& out);
  void startEscape();
  void addToSequence(unsigned char byte);
  void interpret(std::vector<KeyEvent>& out);
  void finishSequence(std::vector<KeyEvent>& out);

  TermKey* termkey_;
  milliseconds wait_time_;
  State state_ = State::kGround;
  // The escape sequence so far (bounded; overlong_ once it outgrew that).
  std::string sequence_;
  bool overlong_ = false;
  // The CSI sequence has an intermediate byte or a private marker: not a
  // key.
  bool not_a_key_ = false;
  int mouse_bytes_left_ = 0;
  char string_introducer_ = 0;
  bool string_has_content_ = false;
  TimePoint last_byte_at_{};
};

}  // namespace console
