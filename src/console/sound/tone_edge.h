#pragma once

#include "console/clock.h"

namespace console {

/// A tone edge as the main thread hands it to a speaker's own thread: the
/// tone starts (at `hertz`) or stops at a moment on the program's clock, or,
/// for kSilenceNow, every edge still waiting is dropped and the tone stops at
/// once; kResumed says that the timeline waited from `from` to `at` (see
/// Speaker::resumed).
struct ToneEdge {
  enum class Kind { kOn, kOff, kSilenceNow, kResumed };
  Kind kind = Kind::kOff;
  TimePoint at{};
  int hertz = 0;
  TimePoint from{};
};

}  // namespace console
