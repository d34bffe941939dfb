#include "e2e/harness/sound_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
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
// How long after linking PipeWire's capture stream its first burst comes.
constexpr auto kLinkBurst = std::chrono::milliseconds(150);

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

std::string readAll(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

std::string tail(const std::string& path) {
  std::string all = readAll(path);
  return all.size() > 1500 ? all.substr(all.size() - 1500) : all;
}

// Whether the NAME=VALUE `entry` sets one of `variables`.
bool setsOneOf(const char* entry,
               const std::vector<std::pair<std::string, std::string>>& variables) {
  for (const auto& [name, value] : variables) {
    if (std::strncmp(entry, name.c_str(), name.size()) == 0 && entry[name.size()] == '=') {
      return true;
    }
  }
  return false;
}

// Starts argv[0], found on PATH, with `actions` and this process's
// environment, `extra` in place of what it had of the same names (a
// variable set twice is read as its first value); returns posix_spawnp's
// error number, 0 when it started.
int spawn(std::vector<std::string> argv, const posix_spawn_file_actions_t* actions,
          const std::vector<std::pair<std::string, std::string>>& extra, pid_t* pid) {
  std::vector<char*> args;
  for (std::string& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  std::vector<std::string> env_strings;
  for (char** e = environ; *e; ++e) {
    if (!setsOneOf(*e, extra)) env_strings.emplace_back(*e);
  }
  for (const auto& [name, value] : extra) env_strings.push_back(name + "=" + value);
  std::vector<char*> env;
  for (std::string& entry : env_strings) env.push_back(entry.data());
  env.push_back(nullptr);
  return posix_spawnp(pid, args[0], actions, nullptr, args.data(), env.data());
}

// Where PipeWire's ALSA plugin is, unpacked into the build folder on first
// use (see fetch-pipewire-alsa.sh); empty when it cannot be had.
std::string pipeWireAlsaPlugins() {
  const std::string command = std::string(KEYWARBLER_FETCH_PIPEWIRE_ALSA) + " '" +
                              KEYWARBLER_TEST_TOOLS_DIR + "/pipewire-alsa' 2>/dev/null";
  FILE* out = popen(command.c_str(), "r");
  if (out == nullptr) return "";
  char line[4096] = "";
  const bool got = fgets(line, sizeof line, out) != nullptr;
  const int status = pclose(out);
  if (!got || status != 0) return "";
  std::string path = line;
  if (!path.empty() && path.back() == '\n') path.pop_back();
  return path;
}

// Debian's alsa.conf with its hooks replaced by one file of ours: Debian's
// own hook, read last, would otherwise send "default" to the pulse plugin
// whenever a PulseAudio-speaking server answers, whatever a user file says.
std::string alsaConfigLoading(const std::string& route_file) {
  std::string conf = readAll("/usr/share/alsa/alsa.conf");
  const std::size_t begin = conf.find("@hooks [");
  const std::size_t end = conf.find("\n]\n", begin);
  if (begin == std::string::npos || end == std::string::npos) return "";
  return conf.substr(0, begin) + "@hooks [ { func load files [ \"" + route_file +
         "\" ] errors false } ]\n" + conf.substr(end + 3);
}

// The ids of the output streams in pw-dump's `dump` that are running (the
// harness's own recorder, "rec", is an input stream). pw-dump writes each
// object of its array as a block from "  {" to "  }".
std::string runningOutputStreams(const std::string& dump) {
  std::string ids;
  for (std::size_t begin = dump.find("\n  {\n"); begin != std::string::npos;
       begin = dump.find("\n  {\n", begin + 1)) {
    const std::string object = dump.substr(begin, dump.find("\n  }", begin) - begin);
    if (object.find("\"type\": \"PipeWire:Interface:Node\"") == std::string::npos ||
        object.find("\"state\": \"running\"") == std::string::npos ||
        object.find("\"media.class\": \"Stream/Output/Audio\"") == std::string::npos) {
      continue;
    }
    const std::size_t id = object.find("\"id\": ") + 6;
    ids += object.substr(id, object.find(',', id) - id) + "\n";
  }
  return ids;
}

// The ids of the sink inputs in `pactl list sink-inputs` that are not corked.
std::string uncorkedSinkInputs(const std::string& list) {
  std::string ids, id;
  std::istringstream lines(list);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("Sink Input #", 0) == 0) id = line.substr(12);
    if (line == "\tCorked: no") ids += id + "\n";
  }
  return ids;
}

}  // namespace

SoundServer::SoundServer(SoundServerOptions options) : options_(options) {
  char folder[] = "/tmp/keywarbler-sound-XXXXXX";
  if (mkdtemp(folder) == nullptr) {
    error_ = std::string("cannot make a runtime folder: ") + std::strerror(errno);
    return;
  }
  folder_ = folder;
  std::ofstream(folder_ + "/client.conf") << "autospawn = no\n";
  if (isPipeWire()) {
    writePipeWireFiles();
    if (!error_.empty()) return;
  }
  if (!options_.start_later) startLate();
}

SoundServer::~SoundServer() {
  stopProcesses();
  stopChild(bus_pid_, SIGTERM);
  if (!folder_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
}

std::string SoundServer::name() const {
  std::string name;
  switch (options_.route) {
    case SoundRoute::kPulseAudio:
      name = "PulseAudio";
      break;
    case SoundRoute::kPipeWireAlsa:
      name = "PipeWire via pipewire-alsa only";
      break;
    case SoundRoute::kPipeWirePulse:
      name = "PipeWire via pipewire-pulse only";
      break;
    case SoundRoute::kPipeWire:
      name = "PipeWire";
      break;
  }
  const int least = options_.min_quantum, most = options_.max_quantum;
  if (least > 0 && least == most) {
    name += ", quantum " + std::to_string(least);
  } else {
    if (least > 0) name += ", quantum at least " + std::to_string(least);
    if (most > 0) name += ", quantum at most " + std::to_string(most);
  }
  return name;
}

// The session bus WirePlumber needs, PipeWire's null sink and in-daemon
// capture stream and its quantum, WirePlumber without hardware monitors,
// the folder the program is shown and the ALSA configuration of the route.
void SoundServer::writePipeWireFiles() {
  for (const char* sub :
       {"/home", "/config/pipewire/pipewire.conf.d", "/config/wireplumber/main.lua.d", "/state"}) {
    std::filesystem::create_directories(folder_ + sub);
  }
  std::ofstream(folder_ + "/bus.conf")
      << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
         "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
      << "<busconfig><type>session</type><listen>unix:path=" << folder_
      << "/bus</listen><auth>EXTERNAL</auth><policy context=\"default\">"
         "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
         "<allow own=\"*\"/></policy></busconfig>\n";

  std::ofstream conf(folder_ + "/config/pipewire/pipewire.conf.d/50-keywarbler-test.conf");
  // The same again under vm.overrides, which PipeWire reads in place of
  // them on a virtual machine.
  std::string quantum;
  if (options_.min_quantum > 0) {
    quantum += " default.clock.min-quantum = " + std::to_string(options_.min_quantum);
  }
  if (options_.max_quantum > 0) {
    quantum += " default.clock.max-quantum = " + std::to_string(options_.max_quantum);
  }
  if (!quantum.empty()) {
    conf << "context.properties = {" << quantum << " vm.overrides = {" << quantum << " } }\n";
  }
  conf << "context.objects = [ { factory = adapter args = { factory.name = "
          "support.null-audio-sink node.name = cap media.class = Audio/Sink audio.rate = 48000 "
          "audio.channels = 1 audio.position = [ MONO ] object.linger = true } } ]\n"
       << "context.modules = [ { name = libpipewire-module-pipe-tunnel args = { tunnel.mode = "
          "capture pipe.filename = \""
       << recordingFifo()
       << "\" audio.format = S16 audio.rate = 48000 audio.channels = 1 audio.position = [ MONO "
          "] stream.props = { node.name = rec node.autoconnect = false target.object = cap "
          "stream.capture.sink = true node.latency = 4800/48000 } } } ]\n";
  conf.close();

  std::ifstream wireplumber("/usr/share/wireplumber/wireplumber.conf");
  std::ofstream own(folder_ + "/config/wireplumber/wireplumber.conf");
  for (std::string line; std::getline(wireplumber, line);) {
    if (line.find("bluetooth.lua") == std::string::npos) own << line << "\n";
  }
  std::ofstream(folder_ + "/config/wireplumber/main.lua.d/99-no-devices.lua")
      << "alsa_monitor.enabled = false\nv4l2_monitor.enabled = false\n"
         "libcamera_monitor.enabled = false\n";

  writeClientFolder();
  writeAlsaRoute();
}

// The runtime folder of a route that hides sockets: empty, or with a link to
// pipewire-pulse's socket alone where the route shows it.
void SoundServer::writeClientFolder() {
  std::filesystem::create_directories(clientFolder());
  chmod(clientFolder().c_str(), 0700);
  if (options_.route != SoundRoute::kPipeWirePulse) return;
  std::filesystem::create_directories(clientFolder() + "/pulse");
  std::error_code failed;
  std::filesystem::create_symlink(folder_ + "/pulse/native", clientFolder() + "/pulse/native",
                                  failed);
  if (failed) error_ = "cannot link pipewire-pulse's socket: " + failed.message();
}

// ALSA's "default" into PipeWire's own plugin (naming the server's socket
// where the route hides it, so that the plugin alone finds it), or into the
// pulse plugin.
void SoundServer::writeAlsaRoute() {
  std::ofstream route(folder_ + "/alsa-route.conf");
  if (options_.route == SoundRoute::kPipeWirePulse) {
    route << "pcm.!default { type pulse }\nctl.!default { type pulse }\n";
  } else {
    const std::string plugins = pipeWireAlsaPlugins();
    if (plugins.empty()) {
      error_ =
          "cannot unpack PipeWire's ALSA plugin (Debian package pipewire-alsa, fetched with "
          "apt-get download)";
      return;
    }
    const std::string server = options_.route == SoundRoute::kPipeWireAlsa
                                   ? " server \"" + folder_ + "/pipewire-0\""
                                   : std::string();
    route << "pcm_type.pipewire { lib \"" << plugins << "/libasound_module_pcm_pipewire.so\" }\n"
          << "ctl_type.pipewire { lib \"" << plugins << "/libasound_module_ctl_pipewire.so\" }\n"
          << "pcm.!default { type pipewire" << server
          << " playback_node \"-1\" capture_node \"-1\" }\n"
          << "ctl.!default { type pipewire" << server << " }\n";
  }
  const std::string alsa = alsaConfigLoading(folder_ + "/alsa-route.conf");
  if (alsa.empty()) error_ = "cannot read /usr/share/alsa/alsa.conf";
  std::ofstream(folder_ + "/alsa.conf") << alsa;
}

bool SoundServer::startProcess(std::vector<std::string> argv, const std::string& log_name) {
  const std::string log = folder_ + "/" + log_name + ".log";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  const int failed = spawn(argv, &actions, toolEnvironment(), &pid);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) {
    error_ = "cannot run " + argv[0] + ": " + std::strerror(failed);
    return false;
  }
  if (argv[0] == "dbus-daemon") {
    bus_pid_ = pid;
  } else {
    pids_.push_back({pid, log});
  }
  return true;
}

// Polls `ready` until it holds; false, with the log's end in error_, when
// the process ends first or the time is up.
bool SoundServer::waitFor(const char* what, const std::string& log,
                          bool (SoundServer::*ready)() const) {
  const auto deadline = Clock::now() + kStartTimeout;
  while (!(this->*ready)()) {
    for (const Process& process : pids_) {
      int status = 0;
      if (waitpid(process.pid, &status, WNOHANG) == process.pid) {
        error_ = std::string(what) + " ended at start; its log:\n" + tail(process.log);
        return false;
      }
    }
    if (Clock::now() > deadline) {
      error_ = std::string(what) + " did not answer within 10 s; its log:\n" + tail(log);
      return false;
    }
    std::this_thread::sleep_for(kPoll);
  }
  return true;
}

bool SoundServer::start() {
  error_.clear();
  if (!isPipeWire()) {
    const std::string protocol =
        options_.any_user
            ? "--load=module-native-protocol-unix auth-anonymous=1 socket=" + folder_ + "/native"
            : "--load=module-native-protocol-unix";
    return startProcess({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                         "--disallow-exit", "--realtime=yes", "--high-priority=yes", protocol,
                         "--load=module-null-sink sink_name=cap rate=48000 channels=1 "
                         "norewinds=1"},
                        "pulseaudio") &&
           waitFor("the private pulseaudio server", folder_ + "/pulseaudio.log",
                   &SoundServer::pulseAnswers) &&
           openToAnyUser();
  }
  if (bus_pid_ < 0 &&
      (!startProcess({"dbus-daemon", "--nofork", "--config-file=" + folder_ + "/bus.conf"},
                     "bus") ||
       !waitFor("the private session bus", folder_ + "/bus.log", &SoundServer::busIsUp))) {
    return false;
  }
  return startProcess({"pipewire"}, "pipewire") && startProcess({"wireplumber"}, "wireplumber") &&
         waitFor("the private PipeWire with WirePlumber", folder_ + "/wireplumber.log",
                 &SoundServer::pipeWireHasSink) &&
         startProcess({"pipewire-pulse"}, "pipewire-pulse") &&
         waitFor("the private pipewire-pulse", folder_ + "/pipewire-pulse.log",
                 &SoundServer::pulseAnswers) &&
         openToAnyUser();
}

// With any_user, the folders a client goes through opened to every user
// and the servers' sockets writable by all: the folders are made private,
// and each server makes its socket so at every start.
bool SoundServer::openToAnyUser() {
  if (!options_.any_user) return true;
  // The server lets anyone in, but a client that cannot read a cookie says
  // so on its standard error: one that anyone can read.
  std::ofstream(folder_ + "/anyone.cookie") << std::string(256, '\0');
  chmod((folder_ + "/anyone.cookie").c_str(), 0644);
  const std::string own_socket = isPipeWire() ? "/pipewire-0" : "/native";
  if (chmod(folder_.c_str(), 0755) != 0 || chmod((folder_ + own_socket).c_str(), 0777) != 0) {
    error_ = std::string("cannot open the server's socket to every user: ") + std::strerror(errno);
    return false;
  }
  if (isPipeWire()) {
    for (const std::string& folder :
         {folder_ + "/pulse", clientFolder(), clientFolder() + "/pulse"}) {
      chmod(folder.c_str(), 0755);
    }
    chmod((folder_ + "/pulse/native").c_str(), 0777);
  }
  return true;
}

void SoundServer::stopProcesses() {
  for (auto it = pids_.rbegin(); it != pids_.rend(); ++it) stopChild(it->pid, SIGTERM);
  pids_.clear();
}

std::vector<pid_t> SoundServer::pids() const {
  std::vector<pid_t> pids;
  for (const Process& process : pids_) pids.push_back(process.pid);
  return pids;
}

bool SoundServer::restart(int stop_signal) {
  if (stop_signal == SIGKILL) {
    for (const Process& process : pids_) kill(process.pid, SIGKILL);
    for (const Process& process : pids_) waitForChild(process.pid, std::chrono::milliseconds(3000));
    pids_.clear();
  } else {
    for (auto it = pids_.rbegin(); it != pids_.rend(); ++it) stopChild(it->pid, stop_signal);
    pids_.clear();
  }
  return startLate();
}

bool SoundServer::startLate() {
  if (folder_.empty()) return false;
  if (start()) return true;
  // WirePlumber now and then fails to reach a PipeWire that has only just
  // made its socket, on a busy machine: one more start, as a user's session
  // manager would.
  stopProcesses();
  return start();
}

// HOME too, so that the servers and their clients keep their cookie and
// state inside the private folder.
std::vector<std::pair<std::string, std::string>> SoundServer::toolEnvironment() const {
  std::vector<std::pair<std::string, std::string>> env = {
      {"XDG_RUNTIME_DIR", folder_}, {"PULSE_CLIENTCONFIG", folder_ + "/client.conf"}};
  if (options_.any_user) env.push_back({"PULSE_COOKIE", folder_ + "/anyone.cookie"});
  if (!isPipeWire()) {
    env.push_back({"HOME", folder_});
    if (options_.any_user) env.push_back({"PULSE_SERVER", "unix:" + folder_ + "/native"});
    return env;
  }
  env.insert(env.end(), {{"HOME", folder_ + "/home"},
                         {"PIPEWIRE_RUNTIME_DIR", folder_},
                         {"PIPEWIRE_REMOTE", "pipewire-0"},
                         {"XDG_CONFIG_HOME", folder_ + "/config"},
                         {"XDG_STATE_HOME", folder_ + "/state"},
                         {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + folder_ + "/bus"},
                         {"PULSE_SERVER", "unix:" + folder_ + "/pulse/native"},
                         {"ALSA_CONFIG_PATH", folder_ + "/alsa.conf"}});
  return env;
}

// The server's own environment, with the runtime folder of the route in
// place of the server's where the route hides sockets, and without
// PIPEWIRE_REMOTE, as a desktop has it: libpipewire reads that variable in
// place of the server that PipeWire's ALSA plugin is told.
std::vector<std::pair<std::string, std::string>> SoundServer::clientEnvironment() const {
  const bool hides =
      options_.route == SoundRoute::kPipeWireAlsa || options_.route == SoundRoute::kPipeWirePulse;
  std::vector<std::pair<std::string, std::string>> shown;
  for (auto [name, value] : toolEnvironment()) {
    if (name == "PIPEWIRE_REMOTE") continue;
    if (hides && (name == "XDG_RUNTIME_DIR" || name == "PIPEWIRE_RUNTIME_DIR")) {
      value = clientFolder();
    }
    if (hides && name == "PULSE_SERVER") {
      if (options_.route == SoundRoute::kPipeWireAlsa) continue;
      value = "unix:" + clientFolder() + "/pulse/native";
    }
    shown.emplace_back(name, value);
  }
  return shown;
}

pid_t SoundServer::spawnClient(const std::vector<std::string>& argv, int* out_fd,
                               int* in_fd) const {
  return spawnWith(toolEnvironment(), argv, out_fd, in_fd);
}

pid_t SoundServer::spawnWith(const std::vector<std::pair<std::string, std::string>>& environment,
                             const std::vector<std::string>& argv, int* out_fd, int* in_fd) const {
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
  int failed = spawn(argv, &actions, environment, &pid);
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

std::string SoundServer::runClient(const std::vector<std::string>& argv) const {
  return runWith(toolEnvironment(), argv).out;
}

CommandResult SoundServer::runAsProgram(const std::vector<std::string>& argv) const {
  return runWith(clientEnvironment(), argv);
}

CommandResult SoundServer::runWith(
    const std::vector<std::pair<std::string, std::string>>& environment,
    const std::vector<std::string>& argv) const {
  CommandResult result;
  int out = -1;
  const pid_t pid = spawnWith(environment, argv, &out, nullptr);
  if (pid < 0) return result;
  char buffer[4096];
  for (ssize_t got; (got = ::read(out, buffer, sizeof buffer)) > 0;) result.out.append(buffer, got);
  close(out);
  int status = 0;
  if (!waitForChild(pid, std::chrono::milliseconds(5000), &status)) {
    stopChild(pid, SIGKILL);
  } else if (WIFEXITED(status)) {
    result.exit_status = WEXITSTATUS(status);
  }
  return result;
}

// Where the program reaches the server through a PulseAudio socket, its sink
// inputs (in the C locale, whose words are parsed); elsewhere PipeWire's own
// nodes.
std::string SoundServer::playingStreams() const {
  if (options_.route == SoundRoute::kPulseAudio || options_.route == SoundRoute::kPipeWirePulse) {
    std::vector<std::pair<std::string, std::string>> environment = toolEnvironment();
    environment.push_back({"LC_ALL", "C"});
    return uncorkedSinkInputs(runWith(environment, {"pactl", "list", "sink-inputs"}).out);
  }
  return runningOutputStreams(runClient({"pw-dump"}));
}

bool SoundServer::pulseAnswers() const {
  pid_t pid = spawnClient({"pactl", "info"});
  int status = 0;
  if (pid < 0 || !waitForChild(pid, std::chrono::milliseconds(5000), &status)) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool SoundServer::pipeWireHasSink() const {
  return runClient({"pw-metadata", "-n", "default"}).find("cap") != std::string::npos;
}

bool SoundServer::busIsUp() const { return std::filesystem::exists(folder_ + "/bus"); }

SoundCapture::SoundCapture(const SoundServer& server) : server_(server) {
  if (server.options().route == SoundRoute::kPulseAudio) {
    pid_ = server.spawnClient({"parec", "--raw", "-d", "cap.monitor", "--format=s16le",
                               "--channels=1", "--rate=48000", "--latency-msec=2"},
                              &fd_);
    if (pid_ < 0) return;
  } else {
    fd_ = open(server.recordingFifo().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) return;
    // Room for seconds of sound, should this side be held up.
    fcntl(fd_, F_SETPIPE_SZ, 1 << 20);
    // The server keeps the FIFO open: what it wrote after an earlier
    // recording ended is still in it, and would put every sample late.
    char stale[4096];
    while (::read(fd_, stale, sizeof stale) > 0) {
    }
    started_ = Clock::now();
    server.runClient({"pw-link", "cap:monitor_MONO", "rec:input_MONO"});
    linked_ = true;
  }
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
  if (linked_) {
    server_.runClient({"pw-link", "-d", "cap:monitor_MONO", "rec:input_MONO"});
    linked_ = false;
  }
  stopping_.store(true);
  if (reader_.joinable()) reader_.join();
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  std::lock_guard<std::mutex> lock(mutex_);
  return samples_;
}

Clock::time_point SoundCapture::timeOfSample(std::size_t index) const {
  return first_sample_at_ + std::chrono::duration_cast<Clock::duration>(
                                std::chrono::duration<double>(double(index) / SoundServer::kRate));
}

// Reads until the recorder ends (parec) or, once stopping, until nothing
// more comes (the FIFO, which the server keeps open).
void SoundCapture::read() {
  char buffer[4096];
  std::size_t carried = 0;  // a byte left over from an odd-sized read
  while (true) {
    pollfd ready{fd_, POLLIN, 0};
    const int polled = poll(&ready, 1, 100);
    if (polled < 0 && errno == EINTR) continue;
    if (polled == 0) {
      if (stopping_.load()) return;
      continue;
    }
    ssize_t got = ::read(fd_, buffer + carried, sizeof buffer - carried);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) return;
    const auto arrived = Clock::now();
    // PipeWire's capture stream hands over what it held as it is linked, in
    // one burst that says nothing of when it was played: the recording
    // starts after it.
    if (linked_ && arrived - started_ < kLinkBurst) continue;
    const std::size_t bytes = carried + static_cast<std::size_t>(got);
    std::lock_guard<std::mutex> lock(mutex_);
    const std::size_t before = samples_.size();
    for (std::size_t i = 0; i + 1 < bytes; i += 2) {
      samples_.push_back(static_cast<std::int16_t>(
          static_cast<std::uint16_t>(static_cast<unsigned char>(buffer[i])) |
          static_cast<std::uint16_t>(static_cast<unsigned char>(buffer[i + 1])) << 8));
    }
    carried = bytes % 2;
    if (carried) buffer[0] = buffer[bytes - 1];
    // A sink hands each block to its monitor as it starts to play it (a
    // block ahead of the end of what it played), so an arrival is never
    // earlier than the moment its own first sample is played.
    const auto first =
        arrived - std::chrono::duration_cast<Clock::duration>(
                      std::chrono::duration<double>(double(before) / SoundServer::kRate));
    if (first < first_sample_at_) first_sample_at_ = first;
  }
}

}  // namespace e2e
