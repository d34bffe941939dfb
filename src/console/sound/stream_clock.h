#pragma once

#include <array>

#include "console/clock.h"

namespace console {

/// Which frame of a sound stream is being heard at a given moment on the
/// monotonic clock, learnt from the device's own reports and followed
/// slowly, so that a sound card whose clock runs a little fast or slow, or a
/// jittery report, never bends the rhythm of what is played. A stream that
/// plays on without a break advances at its rate whatever its reports say,
/// so differences in the reports, however lasting, are only ever followed
/// slowly (a sound server may revise its latency report by several
/// milliseconds while playing on unchanged). Only a break that the device
/// owns up to (an underrun it recovered from) makes the clock settle afresh,
/// through restart(). Pure arithmetic; not thread-safe.
class StreamClock {
 public:
  explicit StreamClock(int sample_rate) : sample_rate_(sample_rate) {}

  /// A report from the device: at `at`, frame `heard_frame` was being heard.
  void observe(TimePoint at, double heard_frame);
  /// The frame heard at `at`. Meaningful once observe() has been called.
  double frameAt(TimePoint at) const;
  /// True once the first reports have given a starting point.
  bool settled() const { return observations_ >= kSettlingObservations; }
  /// After a break in the stream, settles afresh on the reports that follow;
  /// until their median is in, the old line stays in use.
  void restart() { observations_ = 0; }
  /// After a break that the device did not own up to (the stream stood
  /// still, or played on dry): frame `heard_frame` is heard at `at`, at
  /// once, and the reports that follow settle the line afresh from there.
  void relink(TimePoint at, double heard_frame);

  /// Reports whose median is the starting point: robust against the odd
  /// reports of a stream that has only just started.
  static constexpr int kSettlingObservations = 32;
  /// How slowly a settled clock follows a lasting difference.
  static constexpr double kFollowSeconds = 2.0;
  /// The fastest it may correct itself: parts per million of elapsed time,
  /// far above any sound card's drift, far below anything audible in rhythm.
  static constexpr double kMaxSlewPpm = 200.0;

 private:
  int sample_rate_;
  TimePoint base_time_{};
  double base_frame_ = 0;
  TimePoint last_observation_{};
  int observations_ = 0;
  // False until the first settling is done.
  bool has_line_ = false;
  // While settling: each report's frame at base_time_.
  std::array<double, kSettlingObservations> offsets_{};
};

}  // namespace console
