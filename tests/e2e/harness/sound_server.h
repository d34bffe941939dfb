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

#include "e2e/harness/run_command.h"

namespace e2e {

/// The sound servers that learners' desktops run, as a client finds them:
/// which of the servers' sockets (PipeWire's `pipewire-0`, PulseAudio's
/// `pulse/native`) its environment shows, and where ALSA's "default" device
/// leads. A route is the servers and sockets a desktop has, never a setting
/// of the program: the program finds what it is shown. (stream_reports_bench
/// names the first three by their numbers.)
enum class SoundRoute {
  kPulseAudio,     // PulseAudio alone: pulse/native; ALSA's pulse plugin
  kPipeWireAlsa,   // PipeWire, no socket shown: only ALSA's "default", through
                   // PipeWire's own plugin (pipewire-alsa), which names the server
  kPipeWirePulse,  // PipeWire, only pipewire-pulse's pulse/native shown; ALSA's
                   // pulse plugin (a desktop without pipewire-alsa)
  kPipeWire,       // PipeWire as a desktop has it: pipewire-0 and pulse/native
                   // both shown; ALSA's "default" through pipewire-alsa
};

struct SoundServerOptions {
  SoundRoute route = SoundRoute::kPulseAudio;
  /// PipeWire's smallest graph quantum in frames (0: its own default), as
  /// its configuration sets on virtual machines and power saving brings.
  int min_quantum = 0;
  /// PipeWire's largest graph quantum in frames (0: its own default). With
  /// min_quantum the same, the graph runs at exactly that quantum whatever
  /// its streams ask for.
  int max_quantum = 0;
  /// Let every local user play to the server (its folder enterable, its
  /// sockets open to all, an anonymous PulseAudio socket), so that the
  /// program can run as an ordinary user beside a server started by root.
  bool any_user = false;
  /// Make the server's folder and files only, so that a client can be
  /// started before the server exists; startLate() starts it.
  bool start_later = false;
};

/// A private sound server with one null sink, "cap", whose monitor gives
/// back sample for sample what was played to it, paced by the server's
/// clock: a sound card for tests on machines that have none. It lives in a
/// temporary runtime folder of its own (PipeWire with a session bus and
/// WirePlumber of its own, and an ALSA configuration that picks the route;
/// a route that hides sockets shows the program a runtime folder of its own
/// inside it) and never autospawns or touches another server. The
/// destructor stops it and removes the folder.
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
  /// What the program finds in its environment on this route: the server's
  /// sockets the route shows (and only this server's), and the ALSA
  /// configuration that leads "default" where the route says.
  std::vector<std::pair<std::string, std::string>> clientEnvironment() const;
  /// The environment of the server's own processes and tools (pactl,
  /// pw-link, pw-metadata, parec): every socket of the server, whatever the
  /// route hides from the program.
  std::vector<std::pair<std::string, std::string>> toolEnvironment() const;
  /// Runs argv as a tool of the server (with toolEnvironment()), its
  /// standard output into a pipe when `out_fd` is given and its standard
  /// input from one when `in_fd` is; returns its pid or -1.
  pid_t spawnClient(const std::vector<std::string>& argv, int* out_fd = nullptr,
                    int* in_fd = nullptr) const;
  /// Runs argv as a tool of the server and returns its standard output once
  /// it ends.
  std::string runClient(const std::vector<std::string>& argv) const;
  /// Runs argv as the program would run, with clientEnvironment(), and
  /// returns its exit status and output once it ends (within 5 s).
  CommandResult runAsProgram(const std::vector<std::string>& argv) const;
  /// Stops every process of the server with `stop_signal` and starts them
  /// again in the same place: SIGKILL as a crash does, SIGTERM (the last
  /// started first) as a service manager's restart or a package update
  /// does. False (see error()) when it does not come back.
  bool restart(int stop_signal = SIGKILL);
  /// Starts a server made with start_later and waits until it answers;
  /// false (see error()) when it does not.
  bool startLate();
  /// The ids of the playback streams that play now, one a line: a stream
  /// that is open but idle (corked on PulseAudio and pipewire-pulse, not
  /// running on PipeWire) is not among them, nor is the harness's own
  /// recording.
  std::string playingStreams() const;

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
  /// The runtime folder the program is shown on a route that hides some of
  /// the server's sockets.
  std::string clientFolder() const { return folder_ + "/client"; }
  void writePipeWireFiles();
  void writeClientFolder();
  void writeAlsaRoute();
  bool start();
  bool startProcess(std::vector<std::string> argv, const std::string& log_name);
  pid_t spawnWith(const std::vector<std::pair<std::string, std::string>>& environment,
                  const std::vector<std::string>& argv, int* out_fd, int* in_fd) const;
  CommandResult runWith(const std::vector<std::pair<std::string, std::string>>& environment,
                        const std::vector<std::string>& argv) const;
  bool waitFor(const char* what, const std::string& log, bool (SoundServer::*ready)() const);
  bool pulseAnswers() const;
  bool pipeWireHasSink() const;
  bool busIsUp() const;
  bool openToAnyUser();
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
  /// arrival with the least delay since its first sample was played bounds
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
