#pragma once

#include <string>

namespace console {

/// A speaker whose device can go away during a run (a sound server that
/// restarts, a device unplugged) and come back: it tells the user
/// afterwards, since nobody should wonder in silence why the tone stopped.
class LossReport {
 public:
  virtual ~LossReport() = default;
  /// One sentence on when the sound was lost, or empty when it never was.
  virtual std::string lossNotice() const = 0;
};

}  // namespace console
