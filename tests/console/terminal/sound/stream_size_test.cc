#include "console/terminal/sound/stream_size.h"

#include <gtest/gtest.h>

#include "console/terminal/sound/reopen_backoff.h"

namespace {

using console::ReopenBackoff;
using console::StreamSize;

// Each underrun doubles the buffer, a quarter of it per period, up to the
// limit, where the size stays: a server with a large quantum is met within
// three openings, and no underrun ever makes the delay unbearable.
TEST(StreamSizeTest, GrowsByDoublingToItsLimitAndStaysThere) {
  const StreamSize expected[] = {
      {20000, 5000}, {40000, 10000}, {80000, 20000}, {160000, 40000}, {160000, 40000}};
  StreamSize size;
  for (const StreamSize& step : expected) {
    EXPECT_EQ(size, step) << size.buffer_microseconds;
    EXPECT_EQ(size.atLimit(), step.buffer_microseconds == StreamSize::kLimitMicroseconds);
    size = size.grown();
  }
}

struct Device {
  const char* plugin;
  bool pipewire_runs;
  StreamSize wanted;
  StreamSize expected;
};

// Only the two routes into PipeWire, known to lose quanta without a word,
// start larger, and never at a period under 512 frames, the graph's quantum
// it brings, with two of their four periods kept queued (three through
// pipewire-pulse); every other device
// starts as short as asked, and a size already grown stays, all of it
// queued.
TEST(StreamSizeTest, StartsLargerOnlyOnTheRoutesIntoPipeWire) {
  const Device devices[] = {
      {"ALSA <-> PulseAudio PCM I/O Plugin", false, {}, {}},
      {"ALSA <-> PulseAudio PCM I/O Plugin", true, {}, {42668, 10667, 3}},
      {"ALSA <-> PulseAudio PCM I/O Plugin", true, {80000, 20000}, {80000, 20000}},
      {"ALSA <-> PipeWire PCM I/O Plugin", true, {}, {42668, 10667, 2}},
      {"ALSA <-> PipeWire PCM I/O Plugin", true, {40000, 10000}, {42668, 10667, 2}},
      {"ALSA <-> PipeWire PCM I/O Plugin", true, {64000, 16000}, {64000, 16000}},
      {"Hardware PCM card 0 'HDA Intel PCH' device 0 subdevice 0", true, {}, {}},
  };
  for (const Device& device : devices) {
    EXPECT_EQ(console::streamSizeFor(device.plugin, device.pipewire_runs, device.wanted),
              device.expected)
        << device.plugin << (device.pipewire_runs ? " beside PipeWire" : "");
  }
}

// Quick attempts while a restarting server comes back, then at most one
// every few seconds; a success starts the next series from the beginning.
TEST(ReopenBackoffTest, DoublesToTheLongestWaitAndStartsOverAfterASuccess) {
  ReopenBackoff backoff;
  const int expected_ms[] = {250, 500, 1000, 2000, 4000, 4000};
  for (int ms : expected_ms) EXPECT_EQ(backoff.next().count(), ms);
  backoff.reset();
  EXPECT_EQ(backoff.next().count(), 250);
}

}  // namespace
