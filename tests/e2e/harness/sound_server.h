#pragma once

#include <signal.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace e2e {

/// The sound servers that learners' desktops run, and the way ALSA's
/// "default" device reaches each.
enum class SoundRoute {
  kPulseAudio,     // PulseAudio, through ALSA's pulse plugin
  kPipeWireAlsa,   // PipeWire, through its own ALSA plugin (pipewire-alsa)
  kPipeWirePulse,  // PipeWire, through ALSA's pulse plugin into pipewire-pulse
};

struct SoundServerOptions {
  SoundRoute route = SoundRoute::kPulseAudio;
  /// PipeWire's smallest graph quantum in frames (0: its own default), as
  /// its configuration sets on virtual machines and power saving brings.
  int min_quantum = 0;
  /// PulseAudio only: let every local user play to the server (an anonymous
  /// socket in a folder anyone can enter), so that the program can run as an
  /// ordinary user beside a server started by root.
  bool any_user = false;
  /// Make the server's folder and files only, so that a client can be
  /// started before the server exists; startLate() starts it.
  bool start_later = false;
};

/// A private sound server with one null sink, "cap", whose monitor gives
/// back sample for sample what was played to it, paced by the server's
/// clock: a sound card for tests on machines that have none. It lives in a
/// temporary runtime folder of its own (PipeWire with a session bus and
/// WirePlumber of its own, and an ALSA configuration that picks the route)
/// and never autospawns or touches another server. The destructor stops it
/// and removes the folder.
class SoundServer {
 public:
  static constexpr int kRate = 48000;

  /// Starts the server (unless start_later) and waits until it answers;
  /// see ok() and error().
  explicit SoundServer(SoundServerOptions options = {});
  ~SoundServer();
  SoundServer(const SoundServer&) = delete;
  SoundServer& operator=(const SoundServer&) = delete;

  bool ok() const { return error_.empty(); }
  /// Why the server could not start, with the end of its log.
  const std::string& error() const { return error_; }
  const SoundServerOptions& options() const { return options_; }
  /// The route in a few words, for reports.
  std::string name() const;
  /// What a client needs in its environment to reach this server (and only
  /// this one) by the route.
  std::vector<std::pair<std::string, std::string>> clientEnvironment() const;
  /// Runs argv as a client of this server, its standard output into a pipe
  /// when `out_fd` is given; returns its pid or -1.
  pid_t spawnClient(const std::vector<std::string>& argv, int* out_fd = nullptr,
                    int* in_fd = nullptr) const;
  /// Runs argv as a client and returns its standard output once it ends.
  std::string runClient(const std::vector<std::string>& argv) const;
  /// Stops every process of the server with `stop_signal` and starts them
  /// again in the same place: SIGKILL as a crash does, SIGTERM (the last
  /// started first) as a service manager's restart or a package update
  /// does. False (see error()) when it does not come back.
  bool restart(int stop_signal = SIGKILL);
  /// Starts a server made with start_later and waits until it answers;
  /// false (see error()) when it does not.
  bool startLate();
  /// The ids of the playback streams the server has open now.
  std::string playbackStreams() const;

  /// The server's processes: PulseAudio, or PipeWire, WirePlumber and
  /// pipewire-pulse.
  std::vector<pid_t> pids() const;
  /// The FIFO the PipeWire server writes its recording into.
  std::string recordingFifo() const { return folder_ + "/rec.fifo"; }

 private:
  struct Process {
    pid_t pid;
    std::string log;
  };
  bool isPipeWire() const { return options_.route != SoundRoute::kPulseAudio; }
  void writePipeWireFiles();
  bool start();
  bool startProcess(std::vector<std::string> argv, const std::string& log_name);
  bool waitFor(const char* what, const std::string& log, bool (SoundServer::*ready)() const);
  bool pulseAnswers() const;
  bool pipeWireAnswers() const;
  bool pipeWireHasSink() const;
  bool busIsUp() const;
  bool openSocketToAnyUser();
  void stopProcesses();

  SoundServerOptions options_;
  std::string folder_;
  std::vector<Process> pids_;  // the server's processes, in the order started
  pid_t bus_pid_ = -1;
  std::string error_;
};

/// Everything that sounds on the server's sink from construction until
/// stop(), as 16-bit mono samples at SoundServer::kRate: recorded by parec
/// from the sink's monitor on PulseAudio, and by a capture stream inside the
/// PipeWire daemon (which, unlike a client, never misses a graph cycle on a
/// busy machine) through a FIFO. Each arrival of data is stamped on the
/// monotonic clock, so that a sample can be placed in time (see
/// timeOfSample).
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

  const SoundServer& server_;
  pid_t pid_ = -1;
  int fd_ = -1;
  bool ok_ = false;
  bool linked_ = false;
  std::chrono::steady_clock::time_point started_{};
  std::atomic<bool> stopping_{false};
  std::thread reader_;
  std::mutex mutex_;
  std::vector<std::int16_t> samples_;
  // The moment of sample 0, the least over every arrival of (arrival time
  // minus the samples it completes).
  std::chrono::steady_clock::time_point first_sample_at_ =
      std::chrono::steady_clock::time_point::max();
};

}  // namespace e2e
