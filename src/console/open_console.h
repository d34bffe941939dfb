#pragma once

#include "console/console.h"

namespace console {

/// A platform's console, wired from its parts and open for as long as it
/// lives: the program runs on console().
class OpenConsole {
 public:
  virtual ~OpenConsole() = default;

  virtual Console& console() = 0;
};

}  // namespace console
