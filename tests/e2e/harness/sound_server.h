#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace e2e {

/// A private PulseAudio server with one null sink, "cap", whose monitor
/// gives back sample for sample what was played to it, paced by the server's
/// clock: a sound card for tests on machines that have none. It lives in a
/// temporary runtime folder of its own and never autospawns or touches
/// another server. The destructor stops it and removes the folder.
class SoundServer {
 public:
  static constexpr int kRate = 48000;

  /// Starts the server and waits until it answers; see ok() and error().
  SoundServer();
  ~SoundServer();
  SoundServer(const SoundServer&) = delete;
  SoundServer& operator=(const SoundServer&) = delete;

  bool ok() const { return error_.empty(); }
  /// Why the server could not start, with the end of its log.
  const std::string& error() const { return error_; }
  /// What a client needs in its environment to reach this server (and only
  /// this one).
  std::vector<std::pair<std::string, std::string>> clientEnvironment() const;
  /// Runs argv as a client of this server, its standard output into a pipe
  /// when `out_fd` is given; returns its pid or -1.
  pid_t spawnClient(const std::vector<std::string>& argv, int* out_fd = nullptr,
                    int* in_fd = nullptr) const;

 private:
  bool answers() const;

  std::string folder_;
  pid_t pid_ = -1;
  std::string error_;
};

/// Everything that sounds on the server's sink from construction until
/// stop(), as 16-bit mono samples at SoundServer::kRate, recorded by parec
/// from the sink's monitor. Each arrival of data is stamped on the monotonic
/// clock, so that a sample can be placed in time (see timeOfSample).
class SoundCapture {
 public:
  /// Starts recording and waits for the first samples; see ok().
  explicit SoundCapture(const SoundServer& server);
  ~SoundCapture();
  SoundCapture(const SoundCapture&) = delete;
  SoundCapture& operator=(const SoundCapture&) = delete;

  bool ok() const { return ok_; }
  /// Samples recorded so far.
  std::size_t size();
  /// Stops recording and returns every sample.
  std::vector<std::int16_t> stop();
  /// When sample `index` was played, as nearly as the arrivals tell: the
  /// arrival with the least delay since its last sample was played bounds
  /// the offset of the whole recording. Valid after stop().
  std::chrono::steady_clock::time_point timeOfSample(std::size_t index) const;

 private:
  void read();

  pid_t pid_ = -1;
  int fd_ = -1;
  bool ok_ = false;
  std::thread reader_;
  std::mutex mutex_;
  std::vector<std::int16_t> samples_;
  // The moment of sample 0, the least over every arrival of (arrival time
  // minus the samples it completes).
  std::chrono::steady_clock::time_point first_sample_at_ =
      std::chrono::steady_clock::time_point::max();
};

}  // namespace e2e
