#pragma once

#include <algorithm>

#include "console/clock.h"
#include "console/sound/stream_clock.h"

namespace console {

/// Where on a stream's sample timeline a stamped tone edge goes: at the
/// frame heard at its stamp plus the stream's fixed latency, plus, for the
/// first burst after the stream (re)opened, a constant delay that makes room
/// for the edges that waited for it. Edges stamped while a device opened
/// (at start-up, after an idle close, after the device came back) all
/// sound, in their exact rhythm, that much later. The delay shrinks back
/// only across a wait of the timeline (resumed()), by no more than the wait
/// lasted beyond what was stamped, so that no keyed silence is shortened;
/// the next key after a wait for the user is back at the normal latency.
class EdgePlacement {
 public:
  using Duration = std::chrono::steady_clock::duration;

  /// A new stream: `latency` from stamp to sound, with `slack` of it meant
  /// for edges whose stamp lies in the past when they are taken.
  void startStream(Duration latency, Duration slack) {
    latency_ = latency;
    slack_ = slack;
    burst_delay_ = Duration::zero();
    first_edge_ = true;
  }

  /// The frame for an edge stamped `stamp` and taken at `now`. The first
  /// edge after startStream() or resumed() may lengthen the burst's delay:
  /// to whatever it is later than the latency allows for.
  double frameFor(TimePoint stamp, TimePoint now, const StreamClock& clock) {
    if (first_edge_) {
      first_edge_ = false;
      const Duration late = now - stamp - slack_;
      burst_delay_ = std::max(burst_delay_, late);
    }
    return clock.frameAt(stamp + latency_ + burst_delay_);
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

  /// The stream broke off and its link to the timeline was set afresh:
  /// the next edge may lengthen the burst's delay, as the first after an
  /// opening does, so that edges that waited through the break sound whole.
  void relinked() { first_edge_ = true; }

  Duration latency() const { return latency_; }
  /// The extra delay of the present burst; zero when none was needed.
  Duration burstDelay() const { return burst_delay_; }

 private:
  Duration latency_{};
  Duration slack_{};
  Duration burst_delay_{};
  bool first_edge_ = true;
};

}  // namespace console
