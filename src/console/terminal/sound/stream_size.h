#pragma once

#include <string_view>

namespace console {

/// The buffer and period a sound stream asks its device for. The first size
/// is short, for a low delay from key to sound; a device or sound server
/// that cannot keep it fed (one that takes a large quantum at a time, or a
/// busy machine) shows it by underrunning, and each underrun moves the
/// stream one step up, to a limit that keeps the delay bearable. A stream
/// may keep fewer periods queued than its buffer holds (`ahead_periods`):
/// the server sets itself up for the whole buffer and period, while an edge
/// waits behind only what is queued.
struct StreamSize {
  unsigned buffer_microseconds = 20000;
  unsigned period_microseconds = 5000;
  /// The most periods kept queued on the device; 0 for the whole buffer.
  unsigned ahead_periods = 0;

  /// The size after an underrun: twice the buffer, a quarter of it per
  /// period, all of it kept queued; the same at the limit.
  StreamSize grown() const;
  /// True when no larger size is tried.
  bool atLimit() const { return buffer_microseconds >= kLimitMicroseconds; }

  /// The largest buffer: a sound server's quantum of 2048 frames at 48 kHz
  /// (43 ms), with room for a stalled wake-up.
  static constexpr unsigned kLimitMicroseconds = 160000;

  bool operator==(const StreamSize&) const = default;
};

/// The size to start with on a device that ALSA describes as `plugin` (the
/// first line of its dump), never smaller than `wanted`. Both routes into
/// PipeWire (its own ALSA plugin, and ALSA's pulse plugin into its
/// PulseAudio server: `pipewire_runs`, a PipeWire socket answers beside it)
/// make the stream's period the whole graph's quantum, the largest power of
/// two of frames within it. A period of 5 ms runs the graph every 2.7 ms,
/// and each wake-up of a thread that feeds it that late on a busy machine
/// leaves a hole of one quantum in the tone, on a fresh stream as on one
/// reopened after a restart; neither route reports it as an underrun to
/// grow from. So both start at a period of 512 frames (10.7 ms), and so a
/// quantum of 512, with four periods to the buffer, of which only two
/// (three through pipewire-pulse) are kept queued: the whole buffer put up
/// to 21 ms more between every key and its tone, and a thread that wakes
/// within two quanta keeps two of them fed.
StreamSize streamSizeFor(std::string_view plugin, bool pipewire_runs, StreamSize wanted);

}  // namespace console
