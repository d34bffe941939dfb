#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include "console/console.h"

namespace morse {

using std::chrono::milliseconds;

// The keyer's rhythm: a dash is three dots, and the silence after a
// character three element gaps.
inline constexpr int ToneHz = 750;
inline constexpr milliseconds DotMs{150};
inline constexpr milliseconds DashMs = 3 * DotMs;
inline constexpr milliseconds ElementGapMs = DotMs;
inline constexpr milliseconds CharacterGapMs = 3 * ElementGapMs;
inline constexpr milliseconds LayoutPauseMs{450};

/// Keys one key code on the console: writes and sounds a character in its
/// row's order, pauses and lays out for Space, Enter and Tab, and does
/// nothing for any other code. Each call returns only when its writes, tones
/// and pauses are done, with the speaker off; it never reads the keyboard or
/// changes colours, and holds no state between keys.
class Keyer {
 public:
  explicit Keyer(console::Console& console) : console_(console) {}

  void key(std::uint8_t key_code);

 private:
  void sound(std::string_view morse);

  console::Console& console_;
};

}  // namespace morse
