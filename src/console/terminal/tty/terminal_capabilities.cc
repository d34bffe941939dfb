/*
 * Takes a snapshot of the loaded terminfo description: the strings are copied, so a later
 * terminfo::load() leaves a struct already filled unchanged. A load must have succeeded before the
 * lookups.
 */
#include "console/terminal/tty/terminal_capabilities.h"

#include <algorithm>

#include "console/terminal/tty/terminfo.h"

namespace console {

TerminalCapabilities TerminalCapabilities::fromTerminfo(bool utf8) {
  using terminfo::flagCapability;
  using terminfo::stringCapability;
  TerminalCapabilities c;
  c.clear_screen = stringCapability("clear");
  c.cursor_address = stringCapability("cup");
  c.cursor_normal = stringCapability("cnorm");
  c.exit_attributes = stringCapability("sgr0");
  c.orig_pair = stringCapability("op");
  c.set_foreground = stringCapability("setaf");
  c.set_background = stringCapability("setab");
  c.enter_bold = stringCapability("bold");
  c.enter_blink = stringCapability("blink");
  c.scroll_forward = stringCapability("ind");
  c.keypad_local = stringCapability("rmkx");
  c.auto_margins_off = stringCapability("rmam");
  c.auto_margins_on = stringCapability("smam");
  // An absent number comes back as -1, which the clamp turns into 0; a terminal with 8 colours
  // keeps 8.
  c.colours = std::max(0, terminfo::numberCapability("colors"));
  c.auto_margins = flagCapability("am");
  c.eat_newline_glitch = flagCapability("xenl");
  c.back_colour_erase = flagCapability("bce");
  c.utf8 = utf8;
  return c;
}

}  // namespace console
