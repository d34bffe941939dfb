#include "console/terminal/sound/stream_size.h"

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

// The periods of it kept queued: two through PipeWire's own plugin, whose
// data thread copies each quantum straight from the buffer; three through
// pipewire-pulse, where each period the server takes is asked for over its
// socket first (at two, a restarted server lost a quantum now and then).
constexpr unsigned kPipeWireAheadPeriods = 2;
constexpr unsigned kPipeWirePulseAheadPeriods = 3;

}  // namespace

StreamSize streamSizeFor(std::string_view plugin, bool pipewire_runs, StreamSize wanted) {
  const bool pipewire_plugin = plugin.find("PipeWire") != std::string_view::npos;
  const bool through_pipewire_pulse =
      pipewire_runs && plugin.find("PulseAudio") != std::string_view::npos;
  const StreamSize smallest{4 * kPipeWirePeriodMicroseconds, kPipeWirePeriodMicroseconds,
                            pipewire_plugin ? kPipeWireAheadPeriods : kPipeWirePulseAheadPeriods};
  if (!pipewire_plugin && !through_pipewire_pulse) return wanted;
  // A size grown past it (the stream underran) keeps its whole buffer queued.
  if (wanted.buffer_microseconds > smallest.buffer_microseconds) {
    return {wanted.buffer_microseconds,
            std::max(smallest.period_microseconds, wanted.period_microseconds),
            wanted.ahead_periods};
  }
  return smallest;
}

}  // namespace console
