#pragma once

#include <string>

namespace console {

/// What drawing on a terminal needs to know of it, as its terminfo entry
/// describes it. Strings are terminfo's own (parameterised ones still hold
/// their %p codes); an empty string means the terminal lacks the capability.
struct TerminalCapabilities {
  std::string clear_screen;         // clear: blank the screen, cursor home
  std::string cursor_address;       // cup: move to row %p1, column %p2
  std::string cursor_normal;        // cnorm: cursor visible
  std::string exit_attributes;      // sgr0: all attributes off
  std::string orig_pair;            // op: default foreground and background
  std::string set_foreground;       // setaf
  std::string set_background;       // setab
  std::string enter_bold;           // bold
  std::string enter_blink;          // blink
  std::string scroll_forward;       // ind: at the bottom row, scroll up one row
  std::string keypad_local;         // rmkx: cursor keys back to normal mode
  std::string auto_margins_off;     // rmam
  std::string auto_margins_on;      // smam
  int colours = 0;                  // colors: 0 when it has none
  bool auto_margins = false;        // am: writing the last column wraps
  bool eat_newline_glitch = false;  // xenl: ... but only at the next character
  bool back_colour_erase = false;   // bce: clearing uses the current background
  bool utf8 = false;                // the locale's character set is UTF-8

  /// The capabilities of the terminal that setupterm() loaded last.
  static TerminalCapabilities fromTerminfo(bool utf8);
};

}  // namespace console
