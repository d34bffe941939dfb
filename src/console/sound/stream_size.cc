#include "console/sound/stream_size.h"

#include <algorithm>

namespace console {

StreamSize StreamSize::grown() const {
  if (atLimit()) return *this;
  const unsigned buffer = std::min(2 * buffer_microseconds, kLimitMicroseconds);
  return {buffer, buffer / 4};
}

StreamSize streamSizeFor(std::string_view plugin, bool pipewire_runs, StreamSize wanted) {
  const bool through_pipewire_pulse =
      pipewire_runs && plugin.find("PulseAudio") != std::string_view::npos;
  if (through_pipewire_pulse && wanted.buffer_microseconds < 40000) return {40000, 10000};
  return wanted;
}

}  // namespace console
