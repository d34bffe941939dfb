#pragma once

#include "console/clock.h"

namespace console {

/// A tone edge as the main thread hands it to a speaker's own thread: the
/// tone starts (at `hertz`) or stops at a moment on the program's clock, or,
/// for kSilenceNow, every edge still waiting is dropped and the tone stops at
/// once; kResumed says that the timeline waited from `from` to `at` (see
/// Speaker::resumed); for kTakeBack, the edges before it stamped at or after
/// `at` are withdrawn and silence holds from `at` (see Speaker::takeBack).
struct ToneEdge {
  enum class Kind { kOn, kOff, kSilenceNow, kResumed, kTakeBack };
  Kind kind = Kind::kOff;
  TimePoint at{};
  int hertz = 0;
  TimePoint from{};
};

}  // namespace console
