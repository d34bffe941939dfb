#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "console/clock.h"
#include "console/screen/screen.h"

namespace console {

/// When the learner hears a moment on the timeline, or nothing while that
/// is not yet known (see Speaker::heardAt).
using HeardAt = std::function<std::optional<TimePoint>(TimePoint)>;

/// The screens handed to a display, each with its moment on the timeline,
/// waiting for the moment they are due on the glass: `lead` before that
/// moment is heard, so that a form is in view as its first tone starts.
/// Frames leave in the order they came, each no earlier than the one before.
/// A frame whose moment stays unheard `kUnheardLimit` past it (a sound
/// output that never opens) is due all the same, so that nothing freezes.
/// Pure: the time is passed in, and it is not thread-safe.
class PresentationQueue {
 public:
  static constexpr milliseconds kUnheardLimit{2000};

  PresentationQueue(HeardAt heard_at, milliseconds lead)
      : heard_at_(std::move(heard_at)), lead_(lead) {}

  void push(const Screen& screen, TimePoint at) { frames_.push_back({screen, at}); }
  bool empty() const { return frames_.empty(); }
  /// Drops the frames whose moment is at or after `from`.
  void takeBack(TimePoint from);

  /// The frames due by `now`, oldest first, taken from the queue.
  std::vector<Screen> takeDue(TimePoint now);
  /// Every frame left, oldest first, due or not.
  std::vector<Screen> takeAll();
  /// When the first frame is due, or, while its moment is not yet heard,
  /// `poll` from now or the unheard limit, whichever is sooner; nothing when
  /// the queue is empty.
  std::optional<TimePoint> nextLook(TimePoint now, milliseconds poll);

 private:
  struct Frame {
    Screen screen;
    TimePoint at;
  };
  std::optional<TimePoint> dueAt(const Frame& frame);

  HeardAt heard_at_;
  milliseconds lead_;
  std::deque<Frame> frames_;
  std::optional<TimePoint> last_due_;
};

}  // namespace console
