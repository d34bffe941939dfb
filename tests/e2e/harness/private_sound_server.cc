// A private sound server for the tests and benchmarks that are not C++: the
// browser tests (tests/web/harness/sound_server.py) and the shell benchmarks
// (bench/private_pulseaudio.sh) start it to get the end-to-end harness's own
// SoundServer.
//
//   private_sound_server [--route pulseaudio|pipewire|pipewire-alsa|pipewire-pulse]
//                        [--min-quantum FRAMES] [--max-quantum FRAMES] [--any-user]
//
// Once the server answers, it prints what a client finds in its environment
// on that route (see SoundRoute), one NAME=VALUE a line, then
// SOUND_SERVER_PIDS= with the server's process ids (the first is PulseAudio
// or PipeWire), then an empty line. It keeps the server until its standard
// input closes or it gets SIGTERM, SIGINT or SIGHUP, then stops it and
// removes its folder. When the server cannot start, it says why on standard
// error and exits with 1; with 2 for a wrong argument.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "e2e/harness/sound_server.h"

namespace {

volatile std::sig_atomic_t stop_asked = 0;

void askToStop(int) { stop_asked = 1; }

// Until standard input reaches its end or a stop signal comes. The stop
// signals are held back except inside ppoll(), so that one that comes
// between the check and the wait still ends the wait; afterwards the mask is
// as it was, for whatever stopping the server starts.
void waitForTheEnd() {
  struct sigaction action {};
  action.sa_handler = askToStop;
  sigset_t stops;
  sigemptyset(&stops);
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    sigaction(signal_number, &action, nullptr);
    sigaddset(&stops, signal_number);
  }
  signal(SIGPIPE, SIG_IGN);
  sigset_t while_waiting;
  sigprocmask(SIG_BLOCK, &stops, &while_waiting);
  char buffer[256];
  while (!stop_asked) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    const int ready = ppoll(&input, 1, nullptr, &while_waiting);
    if (ready < 0 && errno != EINTR) break;
    if (ready > 0) {
      const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
      if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) break;
    }
  }
  sigprocmask(SIG_SETMASK, &while_waiting, nullptr);
}

bool parseRoute(const std::string& name, e2e::SoundRoute& route) {
  if (name == "pulseaudio") {
    route = e2e::SoundRoute::kPulseAudio;
  } else if (name == "pipewire-alsa") {
    route = e2e::SoundRoute::kPipeWireAlsa;
  } else if (name == "pipewire-pulse") {
    route = e2e::SoundRoute::kPipeWirePulse;
  } else if (name == "pipewire") {
    route = e2e::SoundRoute::kPipeWire;
  } else {
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  e2e::SoundServerOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--route" && i + 1 < argc && parseRoute(argv[i + 1], options.route)) {
      ++i;
    } else if (arg == "--min-quantum" && i + 1 < argc) {
      options.min_quantum = std::atoi(argv[++i]);
    } else if (arg == "--max-quantum" && i + 1 < argc) {
      options.max_quantum = std::atoi(argv[++i]);
    } else if (arg == "--any-user") {
      options.any_user = true;
    } else {
      std::cerr << "usage: private_sound_server [--route pulseaudio|pipewire|pipewire-alsa|"
                   "pipewire-pulse] [--min-quantum FRAMES] [--max-quantum FRAMES] "
                   "[--any-user]\n";
      return 2;
    }
  }
  e2e::SoundServer server(options);
  if (!server.ok()) {
    std::cerr << "private_sound_server: " << server.name() << ": " << server.error() << "\n";
    return 1;
  }
  for (const auto& [name, value] : server.clientEnvironment()) {
    std::cout << name << "=" << value << "\n";
  }
  std::cout << "SOUND_SERVER_PIDS=";
  const char* separator = "";
  for (pid_t pid : server.pids()) {
    std::cout << separator << pid;
    separator = " ";
  }
  std::cout << "\n\n" << std::flush;
  waitForTheEnd();
  return 0;
}
