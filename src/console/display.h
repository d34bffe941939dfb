#pragma once

#include "console/clock.h"
#include "console/screen/screen.h"

namespace console {

/// Something that shows a Screen to the user: the real terminal, or a test's
/// recorder. show() hands over the Screen as it stands at moment `at` on the
/// program's timeline; the display presents it when that moment is heard
/// (see Speaker::heardAt), so that what the learner sees keeps time with
/// what they hear. Screens are presented in the order they were shown.
class Display {
 public:
  virtual ~Display() = default;
  virtual void show(const Screen& screen, TimePoint at) = 0;
  /// Withdraws the screens handed over with a moment at or after `from` that
  /// are not yet presented: what is on show stays until the next show().
  /// Used when Ctrl-Break takes back a character keyed ahead.
  virtual void takeBack(TimePoint from) = 0;
};

}  // namespace console
