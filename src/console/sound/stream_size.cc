#include "console/sound/stream_size.h"

#include <algorithm>

namespace console {

StreamSize StreamSize::grown() const {
  if (atLimit()) return *this;
  const unsigned buffer = std::min(2 * buffer_microseconds, kLimitMicroseconds);
  return {buffer, buffer / 4};
}

namespace {

// `wanted`, or `smallest` where wanted's buffer is shorter.
StreamSize atLeast(StreamSize smallest, StreamSize wanted) {
  return wanted.buffer_microseconds < smallest.buffer_microseconds ? smallest : wanted;
}

}  // namespace

StreamSize streamSizeFor(std::string_view plugin, bool pipewire_runs, StreamSize wanted) {
  if (plugin.find("PipeWire") != std::string_view::npos) return atLeast({32000, 10667}, wanted);
  const bool through_pipewire_pulse =
      pipewire_runs && plugin.find("PulseAudio") != std::string_view::npos;
  if (through_pipewire_pulse) return atLeast({40000, 10000}, wanted);
  return wanted;
}

}  // namespace console
