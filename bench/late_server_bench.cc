// A sound server that starts after the program, per route: how long after
// the server answers the program has found it (its stream shows on the
// server) when nobody types, and how long after the first key its first
// tone is heard, both for a key typed once the program found the server and
// for a key typed the moment the server answers (the key makes the program
// look at once); then the CPU the program spent while no server was there.
// Each run starts a fresh program and, a different while later, its server,
// so that the server comes at a different point of the program's back-off.
//
//   late_server_bench [runs]   (default 5 of each kind per route; the
//                               environment's LATE_SERVER_ROUTE, a part of a
//                               route's name, picks one)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "e2e/harness/program_process.h"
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

double msBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

struct Figures {
  std::vector<double> found, found_key, at_once_key;
  double cpu_seconds = 0, waited_seconds = 0;
};

// Milliseconds from `key` to the first tone that starts after it in the
// recording, or NaN when none does.
double keyToTone(e2e::SoundCapture& capture, Clock::time_point key) {
  const std::vector<std::int16_t> samples = capture.stop();
  const e2e::ToneAnalysis heard = e2e::analyseTone(samples, SoundServer::kRate, 750);
  for (const e2e::HeardTone& tone : heard.tones) {
    const Clock::time_point at =
        capture.timeOfSample(static_cast<std::size_t>(tone.start * SoundServer::kRate));
    if (at > key) return msBetween(key, at);
  }
  return NAN;
}

// One run: the program started with no server, a letter keyed in silence,
// the server started `later` seconds after it; with `key_at_once` the
// next letter is typed as soon as the server answers, else once the
// program's stream shows on the server.
void run(SoundRoute route, double later, bool key_at_once, Figures& figures) {
  SoundServer server({.route = route, .start_later = true});
  if (!server.ok()) return;
  e2e::TmuxSession session(
      {.command = e2e::commandNotingPid(), .environment = server.clientEnvironment()});
  if (!session.waitForTitle()) return;
  const std::optional<pid_t> pid = e2e::notedPid(session);
  if (!pid) return;
  session.sendText("T");
  if (!session.waitForText("Press Esc to quit")) return;
  // The CPU of the wait alone, once the letter has been keyed and shown.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const double cpu_before = e2e::processCpuSeconds(*pid);
  const Clock::time_point waiting_from = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(later - 2));
  figures.cpu_seconds += e2e::processCpuSeconds(*pid) - cpu_before;
  figures.waited_seconds += std::chrono::duration<double>(Clock::now() - waiting_from).count();

  if (!server.startLate()) {
    std::fprintf(stderr, "late_server_bench: %s\n", server.error().c_str());
    return;
  }
  const Clock::time_point answered = Clock::now();
  e2e::SoundCapture capture(server);
  if (!capture.ok()) return;
  if (!key_at_once) {
    if (!session.waitFor([&] { return !server.playingStreams().empty(); },
                         std::chrono::seconds(10))) {
      return;
    }
    figures.found.push_back(msBetween(answered, Clock::now()));
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  session.sendText("E");
  const Clock::time_point key = Clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const double delay = keyToTone(capture, key);
  if (!std::isnan(delay)) (key_at_once ? figures.at_once_key : figures.found_key).push_back(delay);
  session.sendKeys({"Escape"});
  session.waitForText("for $10.00 to:");
  session.sendKeys({"Enter"});
  session.waitForExit();
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const struct {
    const char* name;
    SoundRoute route;
  } routes[] = {{"PulseAudio", SoundRoute::kPulseAudio},
                {"PipeWire", SoundRoute::kPipeWire},
                {"PipeWire via pipewire-pulse", SoundRoute::kPipeWirePulse},
                {"PipeWire via pipewire-alsa", SoundRoute::kPipeWireAlsa}};
  std::printf(
      "a server started after the program: ms from the server answering to its stream on it, "
      "and from a key to its first tone (median, then every run); CPU while no server\n");
  std::printf("%-28s %8s %10s %10s   %9s\n", "route", "found", "key after", "key at once", "CPU %");
  const char* only = std::getenv("LATE_SERVER_ROUTE");
  for (const auto& route : routes) {
    if (only != nullptr && std::string(route.name).find(only) == std::string::npos) continue;
    Figures f;
    for (int i = 0; i < runs; ++i) {
      // 3 s to 6.6 s: the server comes before, between and after the
      // program's looks.
      const double later = 3.0 + 0.9 * (i % 5);
      run(route.route, later, false, f);
      run(route.route, later, true, f);
    }
    const double cpu = f.waited_seconds > 0 ? 100 * f.cpu_seconds / f.waited_seconds : NAN;
    std::printf("%-28s %8.0f %10.0f %10.0f   %9.3f\n", route.name, median(f.found),
                median(f.found_key), median(f.at_once_key), cpu);
    std::printf("%-28s   found: %s; key after: %s; key at once: %s\n", "", list(f.found).c_str(),
                list(f.found_key).c_str(), list(f.at_once_key).c_str());
    std::fflush(stdout);
  }
  return 0;
}
