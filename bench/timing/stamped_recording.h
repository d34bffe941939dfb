#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "e2e/harness/sound_server.h"

namespace bench {

/// What the server's sink plays, recorded by parec from its monitor with a
/// small latency (2 ms), each arrival of data stamped on the monotonic clock.
/// On every route: PipeWire's sink through pipewire-pulse. A sample is
/// placed in time by the arrivals soon after it (see timeOfSample), so that
/// a recording whose server stopped feeding it while nothing played (a
/// suspended graph) still places every tone.
class StampedRecording {
 public:
  explicit StampedRecording(const e2e::SoundServer& server);
  ~StampedRecording();
  StampedRecording(const StampedRecording&) = delete;
  StampedRecording& operator=(const StampedRecording&) = delete;

  bool ok() const { return ok_; }
  std::size_t size();
  /// Stops recording and returns every sample.
  std::vector<std::int16_t> stop();
  /// When sample `index` was played: of the arrivals in the quarter second
  /// after it, the one with the least delay since it bounds it best.
  std::chrono::steady_clock::time_point timeOfSample(std::size_t index) const;
  /// The same for a moment in seconds from the first sample.
  std::chrono::steady_clock::time_point timeOf(double seconds) const;

 private:
  struct Arrival {
    std::size_t samples;  // recorded by then
    std::chrono::steady_clock::time_point at;
  };
  void read();

  pid_t pid_ = -1;
  int fd_ = -1;
  bool ok_ = false;
  std::thread reader_;
  std::mutex mutex_;
  std::vector<std::int16_t> samples_;
  std::vector<Arrival> arrivals_;
};

}  // namespace bench
