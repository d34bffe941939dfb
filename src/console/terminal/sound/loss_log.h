#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "console/clock.h"

namespace console {

/// The stretches of a run in which a sound output was silent against its
/// will (a server gone, a stream that stood still, no device at the start),
/// with the tones they left out, and the closing notice that tells of them
/// in words. Written by the output's own threads, read by any.
class LossLog {
 public:
  explicit LossLog(TimePoint started_at) : started_at_(started_at) {}

  /// A loss from `since` on, for the reason `why`; `from_start` when no
  /// device was there from the first moment.
  void begin(std::string why, TimePoint since, bool from_start = false);
  /// The last loss ended at `at`: the sound is back.
  void end(TimePoint at);
  /// A break from `from` to `to` that the sound came back from at once.
  void noteBreak(TimePoint from, TimePoint to, std::string why);
  /// Tones that could not sound in time: they go with the last loss, or,
  /// with none (a device that ran dry for a moment), are counted alone.
  void countLeftOut(int tones);
  /// Tone ends that found no room among the edges waiting to sound, so
  /// that their tones sounded on until the next edge.
  void countEndsLeftOut(int ends);

  /// See Speaker::lossNotice.
  std::string notice() const;

 private:
  struct Loss {
    double from = 0;
    double to = 0;
    bool back = false;
    std::string why;
    int tones_left_out = 0;
    bool from_start = false;
  };

  const TimePoint started_at_;
  mutable std::mutex mutex_;
  std::vector<Loss> losses_;
  int tones_left_out_ = 0;
  int tone_ends_left_out_ = 0;
};

}  // namespace console
