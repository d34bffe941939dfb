#pragma once

// Colours of the PC text console: text colours 0 to 15, a blink flag, and
// background colours 0 to 7, numbered as the PC numbers them (1 blue, 4 red).
// Before a program sets a colour, cells carry the terminal's own default
// colours, written here as kTerminalDefault.

namespace console {

constexpr int kTerminalDefault = -1;

/// Added to a text colour number, makes the text blink, as the PC's
/// attribute bit 7 does: kYellow + kBlink is blinking yellow.
constexpr int kBlink = 128;

enum PcColour : int {
  kBlack = 0,
  kBlue = 1,
  kGreen = 2,
  kCyan = 3,
  kRed = 4,
  kMagenta = 5,
  kBrown = 6,
  kLightGrey = 7,
  kDarkGrey = 8,
  kLightBlue = 9,
  kLightGreen = 10,
  kLightCyan = 11,
  kLightRed = 12,
  kLightMagenta = 13,
  kYellow = 14,
  kWhite = 15,
};

/// The colours a cell is drawn in.
struct Colours {
  int text = kTerminalDefault;  // 0..15 or kTerminalDefault
  bool blink = false;
  int background = kTerminalDefault;  // 0..7 or kTerminalDefault

  bool operator==(const Colours&) const = default;
};

}  // namespace console
