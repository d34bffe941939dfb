#pragma once

#include <alsa/asoundlib.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "console/clock.h"
#include "console/sound/stream_size.h"

namespace console {

/// One open playback stream on ALSA's "default" device (a sound server or a
/// sound card): 16-bit mono, written a period at a time. It owns the device
/// handle; destruction drops whatever is queued and closes it. Writes wait
/// for room with a timeout, so that a device or server that stops taking
/// samples shows as lost instead of holding the sound thread for ever.
class AlsaStream {
 public:
  /// Opens the device and sets it up for `size`, first raised to what the
  /// device is known to need (see streamSizeFor); null, with the reason in
  /// `why_not`, when it cannot.
  static std::unique_ptr<AlsaStream> open(StreamSize& size, std::string& why_not);
  ~AlsaStream();
  AlsaStream(const AlsaStream&) = delete;
  AlsaStream& operator=(const AlsaStream&) = delete;

  enum class Written {
    kDone,      // every frame is queued
    kUnderrun,  // the device ran dry first; the stream started again
    kLost,      // the device failed or stopped taking frames
  };
  /// Queues every frame of `frames`; the frames are queued in all but kLost.
  Written write(std::span<const std::int16_t> frames);

  /// The frames still queued before the listener, and the moment that was
  /// true; nothing until the stream runs (before that, the queue says
  /// nothing about when a frame is heard). `at` is the zero TimePoint when
  /// the report took too long to fetch to be placed in time.
  struct Queued {
    TimePoint at;
    std::int64_t frames;
  };
  std::optional<Queued> queued();

  unsigned rate() const { return rate_; }
  std::size_t periodFrames() const { return period_; }
  std::size_t bufferFrames() const { return buffer_; }
  /// The reason the last write was kLost.
  const std::string& problem() const { return problem_; }

 private:
  AlsaStream(snd_pcm_t* pcm, unsigned rate, std::size_t buffer, std::size_t period)
      : pcm_(pcm), rate_(rate), buffer_(buffer), period_(period) {}

  snd_pcm_t* pcm_;
  unsigned rate_;
  std::size_t buffer_;
  std::size_t period_;
  std::string problem_;
  // True when ALSA's "default" is PipeWire's own plugin.
  bool pipewire_plugin_ = false;
};

}  // namespace console
