#pragma once

#include "console/clock.h"
#include "console/spsc_queue.h"

namespace console {

/// What the main thread asks of a speaker's own thread: a tone edge at a
/// moment on the program's clock, or silence at once.
struct ToneCommand {
  enum class Kind { kOn, kOff, kSilence };
  Kind kind = Kind::kOff;
  TimePoint at{};
  int hertz = 0;
};

/// Room for far more edges than the main thread makes while a sound thread
/// sleeps through one device period.
using ToneCommandQueue = SpscQueue<ToneCommand, 256>;

}  // namespace console
