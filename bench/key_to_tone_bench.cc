// How long after a key its first tone is heard, per sound route, on one
// clock (the key sent to the terminal, the tone's first half-amplitude
// crossing as the private server's recording places it): with the stream
// open, for the first key after an idle, and for the key after that one
// (1.5 s later, a wait for the user);
// then the CPU that the program and the server spend while the program
// waits with its stream idle.
//
//   key_to_tone_bench [rounds] [binary]   (default 5 of each, and the
//                                          keywarbler of this build; another
//                                          binary measures an older build)
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "e2e/harness/sound_server.h"
#include "e2e/harness/tmux_session.h"
#include "figures.h"
#include "support/tone_demodulator.h"

namespace {

using bench::list;
using bench::median;

using Clock = std::chrono::steady_clock;
using e2e::SoundRoute;
using e2e::SoundServer;

void pauseFor(double seconds) {
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// CPU time of `pid` (all its threads) so far, in milliseconds.
double cpuMs(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const std::size_t end = text.rfind(')');
  if (end == std::string::npos) return NAN;
  std::istringstream fields(text.substr(end + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14 || i == 15) ticks += std::atof(field.c_str());
  }
  return ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The pid of the process called `name` below `ancestor`, or -1.
pid_t descendantNamed(pid_t ancestor, const std::string& name) {
  std::vector<std::pair<pid_t, pid_t>> parents;  // pid, parent
  std::vector<pid_t> named;
  DIR* proc = opendir("/proc");
  while (dirent* entry = proc ? readdir(proc) : nullptr) {
    const pid_t pid = std::atoi(entry->d_name);
    if (pid <= 0) continue;
    std::ifstream file(std::string("/proc/") + entry->d_name + "/stat");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::size_t open = text.find('('), end = text.rfind(')');
    if (open == std::string::npos || end == std::string::npos) continue;
    parents.push_back({pid, std::atoi(text.c_str() + end + 4)});
    if (text.substr(open + 1, end - open - 1) == name) named.push_back(pid);
  }
  if (proc) closedir(proc);
  for (pid_t pid : named) {
    for (pid_t up = pid; up > 1;) {
      if (up == ancestor) return pid;
      pid_t next = -1;
      for (const auto& [child, parent] : parents) {
        if (child == up) next = parent;
      }
      up = next;
    }
  }
  return -1;
}

struct Figures {
  std::vector<double> open, first_after_idle, next_after_idle;
  double idle_program = NAN, idle_server = NAN;
};

// Milliseconds from each key to the first tone that starts after it.
std::vector<double> delays(const std::vector<Clock::time_point>& keys,
                           const std::vector<Clock::time_point>& tones) {
  std::vector<double> result;
  for (Clock::time_point key : keys) {
    const auto tone = std::find_if(tones.begin(), tones.end(), [&](auto t) { return t > key; });
    if (tone != tones.end()) {
      result.push_back(std::chrono::duration<double, std::milli>(*tone - key).count());
    }
  }
  return result;
}

// The first tones after each of `keys` typed `apart` seconds apart, each
// as many ms after its key, recorded in one stretch: a recording that runs
// on without a break places its samples in time, one that spans a
// suspended sink would not.
std::vector<double> keyToTone(const SoundServer& server, e2e::TmuxSession& session,
                              const std::vector<std::string>& keys, double apart) {
  e2e::SoundCapture capture(server);
  if (!capture.ok()) return {};
  std::vector<Clock::time_point> sent;
  for (const std::string& key : keys) {
    session.sendText(key);
    sent.push_back(Clock::now());
    pauseFor(apart);
  }
  const std::vector<std::int16_t> samples = capture.stop();
  const e2e::ToneAnalysis heard = e2e::analyseTone(samples, SoundServer::kRate, 750);
  std::vector<Clock::time_point> tones;
  for (const e2e::HeardTone& tone : heard.tones) {
    tones.push_back(
        capture.timeOfSample(static_cast<std::size_t>(tone.start * SoundServer::kRate)));
  }
  return delays(sent, tones);
}

Figures measureRoute(const SoundServer& server, int rounds, const std::string& binary) {
  Figures figures;
  e2e::TmuxSession session({.command = binary, .environment = server.clientEnvironment()});
  if (!session.waitForTitle()) return figures;
  session.sendKeys({"BSpace"});
  if (!session.waitForText("Press Esc to quit")) return figures;
  session.waitFor([&] { return !server.playingStreams().empty(); });
  pauseFor(1.0);
  figures.open = keyToTone(server, session, std::vector<std::string>(rounds, "E"), 1.2);
  for (int i = 0; i < rounds; ++i) {
    pauseFor(6.5);  // past the 5 s after which the stream goes idle
    const std::vector<double> pair = keyToTone(server, session, {"T", "E"}, 1.5);
    if (pair.size() == 2) {
      figures.first_after_idle.push_back(pair[0]);
      figures.next_after_idle.push_back(pair[1]);
    }
  }
  pauseFor(6.5);
  const pid_t pane = std::atoi(session.tmux({"display-message", "-p", "#{pane_pid}"}).c_str());
  const pid_t program = descendantNamed(pane, "keywarbler");
  auto serverMs = [&] {
    double total = 0;
    for (pid_t pid : server.pids()) total += cpuMs(pid);
    return total;
  };
  const double program0 = cpuMs(program), server0 = serverMs();
  const auto idle_from = Clock::now();
  pauseFor(10);
  const double seconds = std::chrono::duration<double>(Clock::now() - idle_from).count();
  figures.idle_program = (cpuMs(program) - program0) / seconds / 10;
  figures.idle_server = (serverMs() - server0) / seconds / 10;
  session.sendKeys({"Escape"});
  session.waitForText("for $10.00 to:");
  session.sendKeys({"Enter"});
  session.waitForExit();
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const std::string binary = argc > 2 ? argv[2] : "";
  const struct {
    const char* name;
    SoundRoute route;
  } routes[] = {{"PulseAudio", SoundRoute::kPulseAudio},
                {"PipeWire", SoundRoute::kPipeWire},
                {"PipeWire via pipewire-pulse", SoundRoute::kPipeWirePulse},
                {"PipeWire via pipewire-alsa", SoundRoute::kPipeWireAlsa}};
  std::printf("key to first tone, ms (median, then every run); idle CPU, %% of a core\n");
  std::printf("%-28s %8s %8s %8s   %7s %7s\n", "route", "open", "1st idle", "2nd idle", "program",
              "server");
  const char* only = std::getenv("KEY_TO_TONE_ROUTE");  // a part of a route's name
  for (const auto& route : routes) {
    if (only != nullptr && std::string(route.name).find(only) == std::string::npos) continue;
    SoundServer server({.route = route.route});
    if (!server.ok()) {
      std::fprintf(stderr, "key_to_tone_bench: %s: %s\n", route.name, server.error().c_str());
      continue;
    }
    const Figures f = measureRoute(server, rounds, binary);
    std::printf("%-28s %8.1f %8.1f %8.1f   %7.2f %7.2f\n", route.name, median(f.open),
                median(f.first_after_idle), median(f.next_after_idle), f.idle_program,
                f.idle_server);
    std::printf("%-28s   open: %s; first after an idle: %s; the key after it: %s\n", "",
                list(f.open).c_str(), list(f.first_after_idle).c_str(),
                list(f.next_after_idle).c_str());
    std::fflush(stdout);
  }
  return 0;
}
