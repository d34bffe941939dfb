#include "e2e/harness/sound_server.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kStartTimeout = std::chrono::seconds(10);
constexpr auto kPoll = std::chrono::milliseconds(20);

// Waits for `pid` to end within `timeout`; true when it did.
bool waitForChild(pid_t pid, std::chrono::milliseconds timeout, int* status = nullptr) {
  const auto deadline = Clock::now() + timeout;
  int ignored = 0;
  while (true) {
    pid_t done = waitpid(pid, status ? status : &ignored, WNOHANG);
    if (done == pid || (done < 0 && errno != EINTR)) return true;
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void stopChild(pid_t pid, int signal_number) {
  if (pid <= 0) return;
  kill(pid, signal_number);
  if (!waitForChild(pid, std::chrono::milliseconds(3000))) {
    kill(pid, SIGKILL);
    waitForChild(pid, std::chrono::milliseconds(3000));
  }
}

std::string tail(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  std::string all = text.str();
  return all.size() > 1500 ? all.substr(all.size() - 1500) : all;
}

// Starts argv[0], found on PATH, with `actions` and this process's
// environment plus `extra`; returns posix_spawnp's error number, 0 when
// it started.
int spawn(std::vector<std::string> argv, const posix_spawn_file_actions_t* actions,
          const std::vector<std::pair<std::string, std::string>>& extra, pid_t* pid) {
  std::vector<char*> args;
  for (std::string& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  std::vector<std::string> env_strings;
  for (char** e = environ; *e; ++e) env_strings.emplace_back(*e);
  for (const auto& [name, value] : extra) env_strings.push_back(name + "=" + value);
  std::vector<char*> env;
  for (std::string& entry : env_strings) env.push_back(entry.data());
  env.push_back(nullptr);
  return posix_spawnp(pid, args[0], actions, nullptr, args.data(), env.data());
}

}  // namespace

SoundServer::SoundServer() {
  char folder[] = "/tmp/keywarbler-sound-XXXXXX";
  if (mkdtemp(folder) == nullptr) {
    error_ = std::string("cannot make a runtime folder: ") + std::strerror(errno);
    return;
  }
  folder_ = folder;
  std::ofstream(folder_ + "/client.conf") << "autospawn = no\n";

  const std::string log = folder_ + "/server.log";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<std::string> argv = {
      "pulseaudio",
      "-n",
      "--daemonize=no",
      "--exit-idle-time=-1",
      "--disallow-exit",
      "--realtime=yes",
      "--high-priority=yes",
      "--load=module-native-protocol-unix",
      "--load=module-null-sink sink_name=cap rate=48000 channels=1 norewinds=1"};
  int failed = spawn(argv, &actions, clientEnvironment(), &pid_);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) {
    pid_ = -1;
    error_ =
        std::string("cannot run pulseaudio (Debian package pulseaudio): ") + std::strerror(failed);
    return;
  }

  const auto deadline = Clock::now() + kStartTimeout;
  while (!answers()) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      error_ = "the private pulseaudio server ended at start; its log:\n" + tail(log);
      return;
    }
    if (Clock::now() > deadline) {
      error_ = "the private pulseaudio server did not answer within 10 s; its log:\n" + tail(log);
      return;
    }
    std::this_thread::sleep_for(kPoll);
  }
}

SoundServer::~SoundServer() {
  stopChild(pid_, SIGTERM);
  if (!folder_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
}

// HOME too, so that the server and its clients keep their cookie and state
// inside the private folder.
std::vector<std::pair<std::string, std::string>> SoundServer::clientEnvironment() const {
  return {{"XDG_RUNTIME_DIR", folder_},
          {"PULSE_CLIENTCONFIG", folder_ + "/client.conf"},
          {"HOME", folder_}};
}

pid_t SoundServer::spawnClient(const std::vector<std::string>& argv, int* out_fd,
                               int* in_fd) const {
  int out_pipe[2] = {-1, -1}, in_pipe[2] = {-1, -1};
  if (out_fd && pipe2(out_pipe, O_CLOEXEC) != 0) return -1;
  if (in_fd && pipe2(in_pipe, O_CLOEXEC) != 0) return -1;
  const std::string log = folder_ + "/clients.log";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (in_fd) {
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  if (out_fd) {
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);

  pid_t pid = -1;
  int failed = spawn(argv, &actions, clientEnvironment(), &pid);
  posix_spawn_file_actions_destroy(&actions);
  if (out_fd) close(out_pipe[1]);
  if (in_fd) close(in_pipe[0]);
  if (failed != 0) {
    if (out_fd) close(out_pipe[0]);
    if (in_fd) close(in_pipe[1]);
    return -1;
  }
  if (out_fd) *out_fd = out_pipe[0];
  if (in_fd) *in_fd = in_pipe[1];
  return pid;
}

bool SoundServer::answers() const {
  pid_t pid = spawnClient({"pactl", "info"});
  int status = 0;
  if (pid < 0 || !waitForChild(pid, std::chrono::milliseconds(5000), &status)) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

SoundCapture::SoundCapture(const SoundServer& server) {
  pid_ = server.spawnClient({"parec", "--raw", "-d", "cap.monitor", "--format=s16le",
                             "--channels=1", "--rate=48000", "--latency-msec=10"},
                            &fd_);
  if (pid_ < 0) return;
  reader_ = std::thread([this] { read(); });
  const auto deadline = Clock::now() + kStartTimeout;
  while (size() == 0 && Clock::now() < deadline) std::this_thread::sleep_for(kPoll);
  ok_ = size() > 0;
}

SoundCapture::~SoundCapture() { stop(); }

std::size_t SoundCapture::size() {
  std::lock_guard<std::mutex> lock(mutex_);
  return samples_.size();
}

std::vector<std::int16_t> SoundCapture::stop() {
  if (pid_ > 0) {
    kill(pid_, SIGINT);
    if (reader_.joinable()) reader_.join();
    stopChild(pid_, SIGTERM);
    pid_ = -1;
  }
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  std::lock_guard<std::mutex> lock(mutex_);
  return samples_;
}

Clock::time_point SoundCapture::timeOfSample(std::size_t index) const {
  return first_sample_at_ + std::chrono::duration_cast<Clock::duration>(
                                std::chrono::duration<double>(double(index) / SoundServer::kRate));
}

void SoundCapture::read() {
  char buffer[4096];
  std::size_t carried = 0;  // a byte left over from an odd-sized read
  while (true) {
    ssize_t got = ::read(fd_, buffer + carried, sizeof buffer - carried);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
    const auto arrived = Clock::now();
    const std::size_t bytes = carried + static_cast<std::size_t>(got);
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::size_t i = 0; i + 1 < bytes; i += 2) {
      samples_.push_back(static_cast<std::int16_t>(
          static_cast<std::uint16_t>(static_cast<unsigned char>(buffer[i])) |
          static_cast<std::uint16_t>(static_cast<unsigned char>(buffer[i + 1])) << 8));
    }
    carried = bytes % 2;
    if (carried) buffer[0] = buffer[bytes - 1];
    const auto first =
        arrived - std::chrono::duration_cast<Clock::duration>(
                      std::chrono::duration<double>(double(samples_.size()) / SoundServer::kRate));
    if (first < first_sample_at_) first_sample_at_ = first;
  }
}

}  // namespace e2e
