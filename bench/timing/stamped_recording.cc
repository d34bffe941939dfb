/*
 * Runs parec as a child and turns its byte stream into 16-bit samples on a reader thread, noting
 * after each read how many samples exist and when. The constructor returns once the first samples
 * are in or ten seconds have passed. Call stop() before timeOf or timeOfSample: they walk the
 * arrivals without the mutex, so the reader must have been joined.
 */
#include "timing/stamped_recording.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kWindow = e2e::SoundServer::kRate / 4;

Clock::duration samplesLong(double samples) {
  return std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(samples / e2e::SoundServer::kRate));
}

}  // namespace

StampedRecording::StampedRecording(const e2e::SoundServer& server) {
  pid_ = server.spawnClient({"parec", "--raw", "-d", "cap.monitor", "--format=s16le",
                             "--channels=1", "--rate=48000", "--latency-msec=2"},
                            &fd_);
  if (pid_ < 0) return;
  reader_ = std::thread([this] { read(); });
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (size() == 0 && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ok_ = size() > 0;
}

StampedRecording::~StampedRecording() { stop(); }

std::size_t StampedRecording::size() {
  std::lock_guard<std::mutex> lock(mutex_);
  return samples_.size();
}

// The interrupt ends parec, which closes its end of the pipe and lets the reader's blocking read
// return, so the join must follow the kill. A repeated call, such as the destructor's, skips all
// this and just copies the samples again.
std::vector<std::int16_t> StampedRecording::stop() {
  if (pid_ > 0) {
    kill(pid_, SIGINT);
    if (reader_.joinable()) reader_.join();
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  std::lock_guard<std::mutex> lock(mutex_);
  return samples_;
}

void StampedRecording::read() {
  char buffer[8192];
  std::size_t carried = 0;  // a byte left over from an odd-sized read
  while (true) {
    const ssize_t got = ::read(fd_, buffer + carried, sizeof buffer - carried);
    const auto at = Clock::now();
    if (got <= 0) return;
    const std::size_t bytes = carried + static_cast<std::size_t>(got);
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::size_t i = 0; i + 1 < bytes; i += 2) {
      samples_.push_back(static_cast<std::int16_t>(
          static_cast<std::uint16_t>(static_cast<unsigned char>(buffer[i])) |
          static_cast<std::uint16_t>(static_cast<unsigned char>(buffer[i + 1])) << 8));
    }
    // After 5 bytes, two samples are stored and the fifth byte moves to the front, where the next
    // read continues behind it.
    carried = bytes % 2;
    if (carried) buffer[0] = buffer[bytes - 1];
    arrivals_.push_back({samples_.size(), at});
  }
}

Clock::time_point StampedRecording::timeOfSample(std::size_t index) const {
  auto best = Clock::time_point::max();
  for (const Arrival& arrival : arrivals_) {
    // An arrival 480 samples past the index puts it 10 ms before that arrival's stamp; delays only
    // make this later, so the minimum wins.
    if (arrival.samples <= index) continue;
    // After a gap longer than the window, the first later arrival is still used.
    if (arrival.samples > index + kWindow && best != Clock::time_point::max()) break;
    best = std::min(best, arrival.at - samplesLong(double(arrival.samples - index)));
  }
  return best;
}

Clock::time_point StampedRecording::timeOf(double seconds) const {
  const double samples = seconds * e2e::SoundServer::kRate;
  const auto index = static_cast<std::size_t>(samples);
  return timeOfSample(index) + samplesLong(samples - double(index));
}

}  // namespace bench
