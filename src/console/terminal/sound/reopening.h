#pragma once

#include <functional>
#include <optional>
#include <string>

#include "console/clock.h"
#include "console/terminal/sound/reopen_backoff.h"

namespace console {

/// When a sound thread with no stream tries to open one: at an edge (a
/// key), or once the sound was lost after the back-off; and while nothing
/// could answer (no server's socket to be seen), a look of the back-off is
/// passed over and a key tries no oftener than the longest wait, since a
/// failed opening may cost tens of milliseconds of CPU. Shared by the
/// players of every kind of stream; the thread's own.
class Reopening {
 public:
  /// Asked before each opening: false when nothing could answer now.
  /// Without it every look and every key opens.
  void lookOnlyWhen(std::function<bool()> something_may_answer) {
    something_may_answer_ = std::move(something_may_answer);
  }
  /// A loss began: the back-off starts again from its shortest wait.
  void lossBegan() { backoff_.reset(); }
  /// The stream was lost at `now`: the next look comes after the back-off.
  void lostAt(TimePoint now) { retry_at_ = now + backoff_.next(); }
  /// Nothing opened at the start, at `now`.
  void foundNothingAt(TimePoint now) {
    failed_at_ = now;
    lostAt(now);
  }

  /// What one look came to: a stream opened, or what to wait for (an edge,
  /// or else `until` when given).
  struct Look {
    bool opened = false;
    std::optional<TimePoint> until;
  };
  /// One look without a stream at `now`: `lost` once the sound was lost
  /// (or never there), `edge_waits` while an edge waits. `open` tries to
  /// open a stream; `failed` is told why an opening failed (or, when it
  /// was passed over, with an empty reason).
  Look look(bool lost, bool edge_waits, TimePoint now,
            const std::function<bool(std::string& why_not)>& open,
            const std::function<void(std::string why)>& failed);

 private:
  ReopenBackoff backoff_;
  TimePoint retry_at_{};
  std::function<bool()> something_may_answer_;
  // When the last opening failed.
  std::optional<TimePoint> failed_at_;
};

}  // namespace console
