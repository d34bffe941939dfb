#pragma once

#include "console/screen/screen.h"

namespace console {

/// Something that shows a Screen to the user: the real terminal, or a test's
/// recorder. show() returns once everything on the Screen is visible.
class Display {
 public:
  virtual ~Display() = default;
  virtual void show(const Screen& screen) = 0;
};

}  // namespace console
