#include "console/sound/stream_size.h"

#include <algorithm>

namespace console {

StreamSize StreamSize::grown() const {
  if (atLimit()) return *this;
  const unsigned buffer = std::min(2 * buffer_microseconds, kLimitMicroseconds);
  return {buffer, buffer / 4};
}

namespace {

// 512 frames at 48 kHz: a graph quantum that a busy machine keeps fed.
constexpr unsigned kPipeWirePeriodMicroseconds = 10667;

// `wanted`, its buffer and its period each no shorter than `smallest`'s.
StreamSize atLeast(StreamSize smallest, StreamSize wanted) {
  return {std::max(smallest.buffer_microseconds, wanted.buffer_microseconds),
          std::max(smallest.period_microseconds, wanted.period_microseconds)};
}

}  // namespace

StreamSize streamSizeFor(std::string_view plugin, bool pipewire_runs, StreamSize wanted) {
  const bool pipewire_plugin = plugin.find("PipeWire") != std::string_view::npos;
  const bool through_pipewire_pulse =
      pipewire_runs && plugin.find("PulseAudio") != std::string_view::npos;
  if (pipewire_plugin || through_pipewire_pulse) {
    return atLeast({4 * kPipeWirePeriodMicroseconds, kPipeWirePeriodMicroseconds}, wanted);
  }
  return wanted;
}

}  // namespace console
