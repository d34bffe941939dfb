// How the delay reports of a freshly opened stream settle, per sound route:
// the stream is opened on ALSA's "default" device against a private server,
// fed silence a period at a time, and each of its first reports' offset
// (frames heard minus elapsed time) is printed against the median of the
// first 32, on which the first stream settles, and that median against the
// one of the last 64 (a later step: the server revised its report), for
// the first stream, one opened again at once, and two opened after 7 s of
// idle (the sink suspended). This is what the stream clock's rough start on
// two agreeing reports rests on.
//
//   stream_reports_bench [route]   (0 PulseAudio, 1 pipewire-alsa,
//                                   2 pipewire-pulse; default: all three)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "console/terminal/sound/alsa_stream.h"
#include "e2e/harness/sound_server.h"

namespace {

using console::AlsaStream;
using console::SoundStream;
using console::StreamSize;
using console::TimePoint;

constexpr int kPeriods = 400;
constexpr int kShown = 8;

double msBetween(TimePoint from, TimePoint to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void measure(const char* label) {
  StreamSize size;
  std::string why_not;
  const TimePoint opened_from = std::chrono::steady_clock::now();
  std::unique_ptr<AlsaStream> stream = AlsaStream::open(size, why_not);
  const TimePoint opened = std::chrono::steady_clock::now();
  if (!stream) {
    std::printf("  %s: cannot open: %s\n", label, why_not.c_str());
    return;
  }
  std::vector<std::int16_t> silence(stream->periodFrames(), 0);
  std::int64_t written = 0;
  std::vector<double> offsets, moments;
  TimePoint base{};
  for (int i = 0; i < kPeriods; ++i) {
    stream->awaitRoom(silence.size());
    if (stream->write(silence) == SoundStream::Written::kLost) break;
    written += static_cast<std::int64_t>(silence.size());
    const std::optional<SoundStream::Queued> queued = stream->queued();
    if (!queued || queued->at == TimePoint{}) continue;
    if (base == TimePoint{}) base = queued->at;
    const double heard = double(written - queued->frames);
    offsets.push_back(heard - msBetween(base, queued->at) * stream->rate() / 1000);
    moments.push_back(msBetween(opened_from, queued->at));
  }
  if (offsets.size() < 64) {
    std::printf("  %s: only %zu reports\n", label, offsets.size());
    return;
  }
  const double first32 = median({offsets.begin(), offsets.begin() + 32});
  const double last64 = median({offsets.end() - 64, offsets.end()});
  std::printf("  %-14s open %5.1f ms; report at ms (offset ms):", label,
              msBetween(opened_from, opened));
  for (int i = 0; i < kShown; ++i) {
    std::printf(" %.0f (%+.2f)", moments[i], (offsets[i] - first32) * 1000 / stream->rate());
  }
  std::printf("; the last 64 %+.2f\n", (last64 - first32) * 1000 / stream->rate());
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> routes = {0, 1, 2};
  if (argc > 1) routes = {std::atoi(argv[1])};
  std::printf(
      "a fresh stream's first delay reports: when (ms after the opening began) and their offset "
      "(ms) from the median of the first 32; then the median of the last 64 of %d from it\n",
      kPeriods);
  for (int route : routes) {
    e2e::SoundServer server({.route = static_cast<e2e::SoundRoute>(route)});
    if (!server.ok()) {
      std::printf("%s\n", server.error().c_str());
      continue;
    }
    for (const auto& [name, value] : server.clientEnvironment()) {
      setenv(name.c_str(), value.c_str(), 1);
    }
    std::printf("%s\n", server.name().c_str());
    measure("first");
    measure("again at once");
    for (const char* label : {"after 7 s", "after 7 s"}) {
      std::this_thread::sleep_for(std::chrono::seconds(7));
      measure(label);
    }
    // The next server is started from a clean environment.
    for (const auto& [name, value] : server.clientEnvironment()) unsetenv(name.c_str());
  }
}
