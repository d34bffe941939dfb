#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "console/clock.h"
#include "console/terminal/sound/stream_size.h"

namespace console {

/// One open playback stream, 16-bit mono, as the sound thread drives it: a
/// device or sound server that takes frames a period at a time and says how
/// many it still holds before the listener (write, queued, rate, period,
/// buffer, and the reason it was lost). AlsaStream is the real one;
/// tests use a fake on a virtual clock. Destruction drops whatever is
/// queued and closes it.
class SoundStream {
 public:
  virtual ~SoundStream() = default;

  enum class Written {
    kDone,      // every frame is queued
    kUnderrun,  // the device ran dry first; the stream started again
    kLost,      // the device failed or stopped taking frames (see problem())
  };
  /// Queues every frame of `frames`, waiting for room as the device plays;
  /// the frames are queued in all but kLost.
  virtual Written write(std::span<const std::int16_t> frames) = 0;
  /// Waits, a short while at most, until `frames` more can be written
  /// without more queued than the stream keeps ahead (its whole buffer,
  /// or StreamSize::ahead_periods of it; a stream starts once that much is
  /// in), so that they are rendered as late as they can be:
  /// what is rendered before the wait is no longer the newest the device
  /// could take. A device that fails meanwhile is found by the next write.
  virtual void awaitRoom(std::size_t frames) = 0;

  /// The frames still queued before the listener, and the moment that was
  /// true; nothing until the stream runs (before that, the queue says
  /// nothing about when a frame is heard). `at` is the zero TimePoint when
  /// the report took too long to fetch to be placed in time.
  struct Queued {
    TimePoint at;
    std::int64_t frames;
  };
  virtual std::optional<Queued> queued() = 0;

  virtual unsigned rate() const = 0;
  virtual std::size_t periodFrames() const = 0;
  virtual std::size_t bufferFrames() const = 0;
  /// Why the last write was kLost.
  virtual const std::string& problem() const = 0;
};

/// Opens a stream for `size`, first raised to what the device is known to
/// need; null, with the reason in `why_not`, when it cannot.
using SoundStreamOpener =
    std::function<std::unique_ptr<SoundStream>(StreamSize& size, std::string& why_not)>;

}  // namespace console
