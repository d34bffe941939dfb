#pragma once

#include <string_view>

namespace console {

/// The buffer and period a sound stream asks its device for. The first size
/// is short, for a low delay from key to sound; a device or sound server
/// that cannot keep it fed (one that takes a large quantum at a time, or a
/// busy machine) shows it by underrunning, and each underrun moves the
/// stream one step up, to a limit that keeps the delay bearable.
struct StreamSize {
  unsigned buffer_microseconds = 20000;
  unsigned period_microseconds = 5000;

  /// The size after an underrun: twice the buffer, a quarter of it per
  /// period; the same at the limit.
  StreamSize grown() const;
  /// True when no larger size is tried.
  bool atLimit() const { return buffer_microseconds >= kLimitMicroseconds; }

  /// The largest buffer: a sound server's quantum of 2048 frames at 48 kHz
  /// (43 ms), with room for a stalled wake-up.
  static constexpr unsigned kLimitMicroseconds = 160000;

  bool operator==(const StreamSize&) const = default;
};

/// The size to start with on a device that ALSA describes as `plugin` (the
/// first line of its dump), never smaller than `wanted`. ALSA's pulse plugin
/// into PipeWire's PulseAudio server (`pipewire_runs`: a PipeWire socket
/// answers beside it) loses one quantum now and then with less than 40 ms,
/// and says nothing of it: no underrun is reported to grow from.
StreamSize streamSizeFor(std::string_view plugin, bool pipewire_runs, StreamSize wanted);

}  // namespace console
