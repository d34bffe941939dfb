#pragma once

#include <algorithm>

#include "console/clock.h"
#include "console/terminal/sound/stream_clock.h"

namespace console {

/// Where on a stream's sample timeline a stamped tone edge goes: at the
/// frame heard at its stamp plus the stream's latency, plus the present
/// burst's delay: a constant that makes room for edges that came too late
/// for the latency. Such an edge is the first after an opening (edges
/// stamped while a device opened: at start-up, after an idle close, after
/// the device came back), the first after a wait of the timeline, or a tone
/// that starts after silence (a key read just after the timeline ran out,
/// stamped a little in the past); it moves the delay on by as much as it is
/// late, so that it and every edge after it sound whole, in their exact
/// rhythm; only the silence before it grows. The delay shrinks back only
/// across a wait of the timeline (resumed()), by no more than the wait
/// lasted beyond what was stamped, so that no keyed silence is shortened;
/// the next key after a wait for the user is back at the normal latency.
class EdgePlacement {
 public:
  using Duration = std::chrono::steady_clock::duration;

  /// A new stream: `latency` from stamp to sound for an edge taken as soon
  /// as it is stamped.
  void startStream(Duration latency) {
    latency_ = latency;
    burst_delay_ = Duration::zero();
    first_edge_ = true;
  }

  /// The frame for an edge stamped `stamp`, where `earliest` is the first
  /// frame it can still be placed at (what is written is written). The first
  /// edge after startStream() or resumed(), and a tone that starts after
  /// silence (`after_silence`), lengthen the burst's delay to whatever they
  /// are late; any other edge keeps it, and a late one is left to the
  /// generator, which moves it just enough.
  double frameFor(TimePoint stamp, double earliest, bool after_silence, const StreamClock& clock) {
    const double frame = clock.frameAt(stamp + latency_ + burst_delay_);
    const bool may_move = first_edge_ || after_silence;
    first_edge_ = false;
    if (!may_move || frame >= earliest) return frame;
    burst_delay_ += std::chrono::duration_cast<Duration>(
        std::chrono::duration<double>((earliest - frame) / clock.rate()));
    return std::max(earliest, clock.frameAt(stamp + latency_ + burst_delay_));
  }

  /// The frame for `stamp` in the present burst, as placed edges have it;
  /// the burst's delay stays as it is.
  double frameOf(TimePoint stamp, const StreamClock& clock) const {
    return clock.frameAt(stamp + latency_ + burst_delay_);
  }

  /// The timeline waited from `from` to `to`: the silence there may lose up
  /// to `to - from` of the burst's delay.
  void resumed(TimePoint from, TimePoint to) {
    burst_delay_ = std::max(Duration::zero(), burst_delay_ - (to - from));
    first_edge_ = true;
  }

  /// The stream's clock was corrected, so that every frame is heard `shift`
  /// later than before, and its latency is now `latency`: the delay from
  /// stamp to sound, as heard, stays what it was until the next wait takes
  /// it back.
  void relearnt(Duration latency, Duration shift) {
    burst_delay_ = std::max(Duration::zero(), latency_ + burst_delay_ + shift - latency);
    latency_ = latency;
  }

  /// The stream broke off and its link to the timeline was set afresh:
  /// the next edge may lengthen the burst's delay, as the first after an
  /// opening does, so that edges that waited through the break sound whole.
  void relinked() { first_edge_ = true; }

  /// True while the next edge is the first of a burst, free to move the
  /// burst's delay on: nothing placed since holds it to a rhythm.
  bool awaitsFirstEdge() const { return first_edge_; }

  Duration latency() const { return latency_; }
  /// The extra delay of the present burst; zero when none was needed.
  Duration burstDelay() const { return burst_delay_; }

 private:
  Duration latency_{};
  Duration burst_delay_{};
  bool first_edge_ = true;
};

}  // namespace console
