#pragma once

#include <array>
#include <optional>

#include "console/clock.h"

namespace console {

/// Which frame of a sound stream is being heard at a given moment on the
/// monotonic clock, learnt from the device's own reports and followed
/// slowly, so that a sound card whose clock runs a little fast or slow, or a
/// jittery report, never bends the rhythm of what is played. A stream that
/// plays on without a break advances at its rate whatever its reports say,
/// so differences in the reports, however lasting, are only ever followed
/// slowly (a sound server may revise its latency report by several
/// milliseconds while playing on unchanged). A fresh clock starts on a
/// rough line as soon as two reports agree, so that a stream plays within a
/// few periods of opening; the median of its first reports, once in, waits
/// until refine() is called where a step cannot be heard (a wait of the
/// timeline). A break that the device owns up to (an underrun it recovered
/// from) makes the clock settle afresh on that median, through restart().
/// Pure arithmetic; not thread-safe.
class StreamClock {
 public:
  explicit StreamClock(int sample_rate) : sample_rate_(sample_rate) {}

  /// A report from the device: at `at`, frame `heard_frame` was being heard.
  void observe(TimePoint at, double heard_frame);
  /// The frame heard at `at`. Meaningful once observe() has been called.
  double frameAt(TimePoint at) const;
  /// True once there is a line to place frames by: two agreeing reports on
  /// a fresh clock; after a break, the line from before.
  bool settled() const { return has_line_; }
  /// True while the first kSettlingObservations reports (of the clock, or
  /// since a break) are still coming in.
  bool learning() const { return observations_ < kSettlingObservations; }
  /// Moves a rough line onto the median of the first reports, once that is
  /// in; returns how much later than the line said every frame is heard,
  /// or nothing when there is nothing to refine.
  std::optional<TimePoint::duration> refine();
  /// After a break in the stream, settles afresh on the reports that follow;
  /// until their median is in, the old line stays in use.
  void restart() {
    observations_ = 0;
    rough_ = false;
    has_refinement_ = false;
  }
  int rate() const { return sample_rate_; }
  /// After a break that the device did not own up to (the stream stood
  /// still, or played on dry): frame `heard_frame` is heard at `at`, at
  /// once, on a rough line that the reports that follow refine.
  void relink(TimePoint at, double heard_frame);

  /// Reports whose median is the line: robust against the odd reports of a
  /// stream that has only just started.
  static constexpr int kSettlingObservations = 32;
  /// How close two reports must be for a fresh clock to start on them: the
  /// first report of a starting stream is often tens of milliseconds off,
  /// the next ones agree to a small fraction of a millisecond.
  static constexpr double kAgreeingSeconds = 0.001;
  /// How slowly a settled clock follows a lasting difference.
  static constexpr double kFollowSeconds = 2.0;
  /// The fastest it may correct itself: parts per million of elapsed time,
  /// far above any sound card's drift, far below anything audible in rhythm.
  static constexpr double kMaxSlewPpm = 200.0;

 private:
  void follow(TimePoint at, double heard_frame);

  int sample_rate_;
  TimePoint base_time_{};
  double base_frame_ = 0;
  TimePoint last_observation_{};
  int observations_ = 0;
  // False until a first line is known.
  bool has_line_ = false;
  // True while the line is the rough one of two agreeing reports.
  bool rough_ = false;
  // The line of the median, once that is in while a rough line is in use.
  bool has_refinement_ = false;
  double refined_frame_ = 0;
  // While settling: each report's frame at base_time_.
  std::array<double, kSettlingObservations> offsets_{};
};

}  // namespace console
