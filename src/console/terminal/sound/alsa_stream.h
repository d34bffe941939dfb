#pragma once

#include <alsa/asoundlib.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "console/terminal/sound/sound_stream.h"

namespace console {

/// One open playback stream on ALSA's "default" device (a sound server or a
/// sound card), written a period at a time. It owns the device handle.
/// Writes wait for room with a timeout, so that a device or server that
/// stops taking samples shows as lost instead of holding the sound thread
/// for ever.
class AlsaStream final : public SoundStream {
 public:
  /// Opens the device and sets it up for `size`, first raised to what the
  /// device is known to need (see streamSizeFor); null, with the reason in
  /// `why_not`, when it cannot, and then `nobody_answered` (when given)
  /// tells whether that was for want of anything behind "default" (no
  /// sound server listening, or no card where none answers), which may
  /// still come, rather than a device that is there but cannot play.
  static std::unique_ptr<AlsaStream> open(StreamSize& size, std::string& why_not,
                                          bool* nobody_answered = nullptr);
  /// Makes the next open() read ALSA's configuration afresh. Its hooks
  /// choose "default" as it is read: Debian's sends it to the sound server
  /// only when one answers then, so after a start without one the device
  /// would never reach the server that came since. Only while no stream is
  /// open, from the one thread that opens them.
  static void rereadConfiguration();
  ~AlsaStream() override;
  AlsaStream(const AlsaStream&) = delete;
  AlsaStream& operator=(const AlsaStream&) = delete;

  Written write(std::span<const std::int16_t> frames) override;
  void awaitRoom(std::size_t frames) override;
  std::optional<Queued> queued() override;

  unsigned rate() const override { return rate_; }
  std::size_t periodFrames() const override { return period_; }
  std::size_t bufferFrames() const override { return buffer_; }
  const std::string& problem() const override { return problem_; }

 private:
  AlsaStream(snd_pcm_t* pcm, unsigned rate, std::size_t buffer, std::size_t period,
             std::size_t ahead)
      : pcm_(pcm), rate_(rate), buffer_(buffer), period_(period), ahead_(ahead) {}

  snd_pcm_t* pcm_;
  unsigned rate_;
  std::size_t buffer_;
  std::size_t period_;
  // The most frames kept queued (StreamSize::ahead_periods).
  std::size_t ahead_;
  std::string problem_;
  // True when ALSA's "default" is PipeWire's own plugin.
  bool pipewire_plugin_ = false;
};

}  // namespace console
