#pragma once

#include <optional>
#include <string>

#include "console/clock.h"

namespace console {

/// A single-tone sound output. A tone is a value in time: the caller says
/// when it starts and stops on the program's clock, and the speaker makes the
/// sound follow those moments after one fixed delay of its own. Calls come
/// from the program's main thread; a speaker may play on a thread of its own.
class Speaker {
 public:
  virtual ~Speaker() = default;
  /// A continuous tone of `hertz` from `at` until the next toneOff.
  virtual void toneOn(int hertz, TimePoint at) = 0;
  /// Silence from `at`.
  virtual void toneOff(TimePoint at) = 0;
  /// Silence now, whatever is scheduled; used on every way out.
  virtual void silence() = 0;
  /// Withdraws every edge stamped at or after `from` and keeps silence from
  /// `from` on: the learner hears nothing of what was stamped for then (a
  /// tone that has begun there all the same stops at once). What was
  /// stamped before `from` plays as it was. Used when Ctrl-Break takes back
  /// a character keyed ahead.
  virtual void takeBack(TimePoint from) = 0;
  /// The moment on the monotonic clock at which the learner hears what was
  /// stamped `stamp`, or nothing while that is not yet known (edges stamped
  /// at or before it still wait for a stream to open). A display presents
  /// each screen at this moment. May be called from any thread.
  virtual std::optional<TimePoint> heardAt(TimePoint stamp) { return stamp; }
  /// The timeline waited (for the user, or for a late thread) from `from`,
  /// the end of what was stamped, to `to`, where it went on. Nothing keyed
  /// lies between, so a speaker that plays later than it must (after a
  /// late opening) may shorten that silence by up to `to - from` to come
  /// back to its normal delay, never shortening what was keyed.
  virtual void resumed(TimePoint /*from*/, TimePoint /*to*/) {}
  /// What the user should be told of this output once the program has
  /// ended: one sentence on when its sound was lost (a sound server that
  /// restarted, a device unplugged) or why it never sounded, since nobody
  /// should wonder in silence why the tone stopped; empty when there is
  /// nothing to say, as for an output that cannot lose its sound. May be
  /// called from any thread.
  virtual std::string lossNotice() const { return {}; }
};

}  // namespace console
