#pragma once

#include <memory>
#include <string_view>

#include "console/open_console.h"

namespace console {

/// The program's console in a browser page: the page's canvas, keyboard,
/// Web Audio and clock, wired into a PcConsole with a 25-row screen. One is
/// open at a time; the page's key presses go to it while it is.
class BrowserConsole : public OpenConsole {
 public:
  static std::unique_ptr<BrowserConsole> open();
};

}  // namespace console
