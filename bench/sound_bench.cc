// Measures what a learner hears from keywarbler and from the peer Morse
// program cw, in one run on the same private sound server, for each of the
// desktops' sound routes: pitch, how far every tone and gap is from its
// nominal length, breaks in the sound, how fast the tones rise, and how long
// after the key the first tone sounds (also after the stream closed for an
// idle, closed, inactive or corked). Then the CPU that keywarbler and the server spend while the
// program waits at the practice screen, beside the peer tutor cwcp on the
// same server, and how soon the title appears with and without a server.
//
//   sound_bench [runs] [--load] [--idle]   (default 5 runs of each program;
//                                  --load runs everything beside two CPU hogs,
//                                  --idle only keywarbler's idle CPU)
#include <dirent.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/harness/cpu_hogs.h"
#include "e2e/harness/sound_server.h"
#include "e2e/harness/tmux_session.h"
#include "figures.h"
#include "support/morse_rhythm.h"
#include "support/tone_demodulator.h"

namespace {

using bench::median;

using Clock = std::chrono::steady_clock;
using e2e::SoundCapture;
using e2e::SoundRoute;
using e2e::SoundServer;
using e2e::SoundServerOptions;

using e2e::kDotSeconds;
using e2e::kToneHertz;
const char* const kText = "PARIS";
const std::vector<std::string_view> kCodes = {".--.", ".-", ".-.", "..", "..."};

// One program's sounding of the text.
struct Run {
  bool heard = false;
  bool matched = false;
  int holes = 0;
  double hertz = 0;
  double latency_ms = NAN;
  std::vector<double> tone_errors_ms, gap_errors_ms, rises_ms;
  std::string problem;
};

Run failed(const char* problem) {
  Run run;
  run.problem = problem;
  return run;
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!condition()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Records until `size` more samples (a fifth of a second) have come in after
// the program ended, then measures the recording against the rhythm.
Run measure(SoundCapture& capture, Clock::time_point key_at) {
  const std::size_t until = capture.size() + SoundServer::kRate / 5;
  waitUntil([&] { return capture.size() >= until; }, std::chrono::seconds(5));
  const std::vector<std::int16_t> samples = capture.stop();
  const e2e::ToneAnalysis heard = e2e::analyseTone(samples, SoundServer::kRate, kToneHertz);
  Run run;
  run.heard = !heard.tones.empty();
  if (!run.heard) {
    run.problem = "nothing heard";
    return run;
  }
  run.hertz = heard.hertz;
  const auto first_sound = capture.timeOfSample(
      static_cast<std::size_t>(heard.tones.front().start * SoundServer::kRate));
  run.latency_ms = std::chrono::duration<double, std::milli>(first_sound - key_at).count();
  for (const e2e::HeardTone& tone : heard.tones)
    if (tone.rise_seconds > 0) run.rises_ms.push_back(tone.rise_seconds * 1e3);
  const auto expected = e2e::expectedRhythm(kCodes, kDotSeconds, 0);
  const e2e::RhythmComparison comparison =
      e2e::compareRhythm(heard.tones, expected, kDotSeconds, 1.0);
  run.holes = comparison.holes;
  run.matched = comparison.matched;
  if (!run.matched) run.problem = comparison.report;
  for (std::size_t i = 0; i < comparison.errors.size(); ++i) {
    (expected[i].tone ? run.tone_errors_ms : run.gap_errors_ms)
        .push_back(comparison.errors[i] * 1e3);
  }
  return run;
}

// When keywarbler's text is typed.
enum class Typed {
  kSettled,    // once the sound stream has opened and settled
  kAtOnce,     // as soon as the practice screen shows: the stream is still opening
  kAfterIdle,  // once the stream has played and stopped again for want of tones
};

// keywarbler in tmux: a key that keys nothing leaves the title screen, then
// the text is typed at once and keyed back to back.
Run runKeywarbler(const SoundServer& server, Typed typed) {
  SoundCapture capture(server);
  if (!capture.ok()) return failed("no recording");
  e2e::TmuxSession session({.environment = server.clientEnvironment(), .capture_stderr = true});
  if (!session.waitForTitle()) return failed("no title screen");
  session.sendKeys({"BSpace"});
  if (!session.waitForText("Press Esc to quit")) return failed("no practice screen");
  if (typed != Typed::kAtOnce) {
    session.waitFor([&] { return !server.playingStreams().empty(); });
    // The stream shows on the server as it opens; it settles within half a
    // second (a benchmark's pause, not a condition).
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  if (typed == Typed::kAfterIdle &&
      !session.waitFor([&] { return server.playingStreams().empty(); }, std::chrono::seconds(20))) {
    return failed("the stream never stopped");
  }
  // tmux has written the keys to the terminal when send-keys returns.
  session.sendText(kText);
  const auto key_at = Clock::now();
  if (!session.waitForText("S \xe2\x88\x99\xe2\x88\x99\xe2\x88\x99")) return failed("no S shown");
  session.sendKeys({"Escape"});
  if (!session.waitForText("for $10.00 to:")) return failed("no closing screen");
  session.sendKeys({"Enter"});
  if (!session.waitForExit()) return failed("did not end");
  return measure(capture, key_at);
}

// cw reading the text from a pipe, once its sound stream is open.
Run runCw(const SoundServer& server) {
  SoundCapture capture(server);
  if (!capture.ok()) return failed("no recording");
  int input = -1;
  const pid_t pid =
      server.spawnClient({"cw", "-s", "p", "-w", "8", "-t", "750", "-e", "-m"}, nullptr, &input);
  if (pid < 0) return failed("cannot run cw (Debian package cw)");
  const bool ready =
      waitUntil([&] { return !server.playingStreams().empty(); }, std::chrono::seconds(5));
  const auto key_at = Clock::now();
  const std::string line = std::string(kText) + "\n";
  ssize_t written = write(input, line.data(), line.size());
  close(input);
  int status = 0;
  waitpid(pid, &status, 0);
  Run run = measure(capture, key_at);
  if (!ready || written != static_cast<ssize_t>(line.size())) run.problem += " (cw not ready)";
  return run;
}

std::vector<double> absolute(const std::vector<double>& values) {
  std::vector<double> result;
  for (double v : values) result.push_back(std::fabs(v));
  return result;
}

double largest(const std::vector<double>& values) {
  return values.empty() ? NAN : *std::max_element(values.begin(), values.end());
}

// The figures over all runs of one program.
struct Summary {
  double hertz, tone_median, tone_max, gap_median, gap_max, tone_mean, gap_mean, rise, latency,
      latency_max;
  std::string holes;
  int matched = 0;
};

Summary summarise(const std::vector<Run>& runs) {
  std::vector<double> hertz, tones, gaps, rises, latencies;
  Summary s{};
  for (const Run& run : runs) {
    s.holes += (s.holes.empty() ? "" : " ") + std::to_string(run.holes);
    if (!run.heard) continue;
    hertz.push_back(run.hertz);
    rises.insert(rises.end(), run.rises_ms.begin(), run.rises_ms.end());
    latencies.push_back(run.latency_ms);
    if (!run.matched) continue;
    ++s.matched;
    tones.insert(tones.end(), run.tone_errors_ms.begin(), run.tone_errors_ms.end());
    gaps.insert(gaps.end(), run.gap_errors_ms.begin(), run.gap_errors_ms.end());
  }
  s.hertz = median(hertz);
  s.tone_median = median(absolute(tones));
  s.tone_max = largest(absolute(tones));
  s.gap_median = median(absolute(gaps));
  s.gap_max = largest(absolute(gaps));
  s.tone_mean = median(tones);
  s.gap_mean = median(gaps);
  s.rise = median(rises);
  s.latency = median(latencies);
  s.latency_max = largest(latencies);
  return s;
}

void print(const char* name, const Summary& s, int runs) {
  std::printf(
      "%-10s %9.3f  %6.3f %6.3f %+7.3f   %6.3f %6.3f %+7.3f   %5.2f   %6.1f %6.1f   %d/%d  %s\n",
      name, s.hertz, s.tone_median, s.tone_max, s.tone_mean, s.gap_median, s.gap_max, s.gap_mean,
      s.rise, s.latency, s.latency_max, s.matched, runs, s.holes.c_str());
}

// CPU time of `pid` (all its threads) so far, in milliseconds.
double cpuMs(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const std::size_t end = text.rfind(')');
  if (end == std::string::npos) return NAN;
  std::istringstream fields(text.substr(end + 2));
  std::string field;
  double utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::atof(field.c_str());
    if (i == 15) stime = std::atof(field.c_str());
  }
  return (utime + stime) * 1000.0 / sysconf(_SC_CLK_TCK);
}

// The process named `name` below `ancestor`, or -1.
pid_t descendantNamed(pid_t ancestor, const char* name) {
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return -1;
  std::vector<std::pair<pid_t, pid_t>> parents;  // pid, ppid
  std::vector<std::pair<pid_t, std::string>> names;
  while (dirent* entry = readdir(proc)) {
    const pid_t pid = std::atoi(entry->d_name);
    if (pid <= 0) continue;
    std::ifstream file(std::string("/proc/") + entry->d_name + "/stat");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::size_t open = text.find('('), end = text.rfind(')');
    if (open == std::string::npos || end == std::string::npos) continue;
    parents.push_back({pid, std::atoi(text.c_str() + end + 4)});
    names.push_back({pid, text.substr(open + 1, end - open - 1)});
  }
  closedir(proc);
  for (const auto& [pid, comm] : names) {
    if (comm != name) continue;
    for (pid_t up = pid; up > 1;) {
      if (up == ancestor) return pid;
      pid_t next = -1;
      for (const auto& [child, parent] : parents)
        if (child == up) next = parent;
      up = next;
    }
  }
  return -1;
}

constexpr auto kIdleMeasure = std::chrono::seconds(10);

// Per cent of one core that the program and the server spend while the
// program waits: keywarbler at its practice screen once its stream has
// closed, cwcp at its own screen.
struct IdleCpu {
  double program = NAN, server = NAN;
};

IdleCpu measureIdle(const SoundServer& server, pid_t program) {
  auto serverMs = [&] {
    double total = 0;
    for (pid_t pid : server.pids()) total += cpuMs(pid);
    return total;
  };
  const double program0 = cpuMs(program), server0 = serverMs();
  const auto start = Clock::now();
  std::this_thread::sleep_for(kIdleMeasure);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return {(cpuMs(program) - program0) / seconds / 10, (serverMs() - server0) / seconds / 10};
}

IdleCpu idleKeywarbler(const SoundServer& server) {
  e2e::TmuxSession session({.environment = server.clientEnvironment()});
  if (!session.waitForTitle()) return {};
  session.sendKeys({"BSpace"});
  if (!session.waitForText("Press Esc to quit")) return {};
  // One letter, so that the stream plays; then the wait stops it.
  session.sendText("E");
  session.waitFor([&] { return !server.playingStreams().empty(); });
  session.waitFor([&] { return server.playingStreams().empty(); }, std::chrono::seconds(20));
  const pid_t pane = std::atoi(session.tmux({"display-message", "-p", "#{pane_pid}"}).c_str());
  const IdleCpu idle = measureIdle(server, descendantNamed(pane, "keywarbler"));
  session.sendKeys({"Escape"});
  return idle;
}

IdleCpu idleCwcp(const SoundServer& server) {
  e2e::TmuxSession session({.command = "cwcp -s p", .environment = server.clientEnvironment()});
  const auto started = Clock::now();
  while (Clock::now() - started < std::chrono::seconds(3)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const pid_t pane = std::atoi(session.tmux({"display-message", "-p", "#{pane_pid}"}).c_str());
  return measureIdle(server, descendantNamed(pane, "cwcp"));
}

// Milliseconds from starting keywarbler on a fresh pseudo-terminal to its
// title's text in the output, read as it comes.
double startupMs(const std::vector<std::pair<std::string, std::string>>& environment) {
  const std::string binary = e2e::keywarblerBinary();
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  int master = -1;
  const auto start = Clock::now();
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) return NAN;
  if (pid == 0) {
    for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
    setenv("TERM", "xterm-256color", 1);
    execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string output;
  double ms = NAN;
  while (Clock::now() - start < std::chrono::seconds(10)) {
    pollfd ready{master, POLLIN, 0};
    if (poll(&ready, 1, 100) <= 0) continue;
    char buffer[4096];
    const ssize_t got = read(master, buffer, sizeof buffer);
    if (got <= 0) break;
    output.append(buffer, static_cast<std::size_t>(got));
    if (output.find(e2e::titlePrompt()) != std::string::npos) {
      ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      break;
    }
  }
  kill(pid, SIGTERM);
  // Keep reading, so that the program is never held up writing its end.
  for (char buffer[4096]; waitpid(pid, nullptr, WNOHANG) == 0;) {
    pollfd ready{master, POLLIN, 0};
    if (poll(&ready, 1, 50) > 0 && read(master, buffer, sizeof buffer) <= 0) {
      waitpid(pid, nullptr, 0);
      break;
    }
  }
  close(master);
  return ms;
}

struct RouteCase {
  const char* name;
  SoundServerOptions options;
};

const RouteCase kRouteCases[] = {
    {"PulseAudio", {.route = SoundRoute::kPulseAudio}},
    {"PipeWire", {.route = SoundRoute::kPipeWire}},
    {"PipeWire via pipewire-pulse", {.route = SoundRoute::kPipeWirePulse}},
    {"PipeWire via pipewire-alsa", {.route = SoundRoute::kPipeWireAlsa}},
    {"PipeWire, quantum 256",
     {.route = SoundRoute::kPipeWire, .min_quantum = 256, .max_quantum = 256}},
    {"PipeWire, quantum 512",
     {.route = SoundRoute::kPipeWire, .min_quantum = 512, .max_quantum = 512}},
    {"PipeWire, quantum 1024",
     {.route = SoundRoute::kPipeWire, .min_quantum = 1024, .max_quantum = 1024}},
};

void printHeader() {
  std::printf("errors in ms: |median| max median-signed, for tones then gaps\n");
  std::printf("%-10s %9s  %20s   %20s   %5s   %13s   %4s  %s\n", "program", "Hz", "tone error ms",
              "gap error ms", "rise", "latency ms", "runs", "holes per run");
  std::printf("%-10s %9s  %6s %6s %7s   %6s %6s %7s   %5s   %6s %6s\n", "", "", "median", "max",
              "signed", "median", "max", "signed", "ms", "median", "max");
}

// What the command line asks for.
struct Options {
  int runs = 5;
  bool load = false;
  // Only the idle CPU of keywarbler and the server on every route.
  bool idle_only = false;
};

Options readOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--load") == 0) {
      options.load = true;
    } else if (std::strcmp(argv[i], "--idle") == 0) {
      options.idle_only = true;
    } else {
      options.runs = std::max(1, std::atoi(argv[i]));
    }
  }
  return options;
}

// Beside the hogs, only the two servers as most desktops have them: each run
// takes long.
bool measuredUnderLoad(const RouteCase& route) {
  return route.options.route == SoundRoute::kPulseAudio ||
         (route.options.route == SoundRoute::kPipeWire && route.options.min_quantum == 0);
}

// keywarbler and cw alternately on one server, `runs` times each, so that
// both meet the same load on the machine, with keywarbler's first keys
// while the stream opens and after an idle (without the load); prints the
// figures and the ratios of keywarbler's errors to cw's.
void compareOnRoute(const RouteCase& route, const SoundServer& server, const Options& options) {
  std::vector<Run> ours, peer, at_once, after_idle;
  for (int i = 0; i < options.runs; ++i) {
    ours.push_back(runKeywarbler(server, Typed::kSettled));
    peer.push_back(runCw(server));
    if (i < 3 && !options.load) {
      at_once.push_back(runKeywarbler(server, Typed::kAtOnce));
      after_idle.push_back(runKeywarbler(server, Typed::kAfterIdle));
    }
    for (const Run* run : {&ours.back(), &peer.back()}) {
      if (!run->problem.empty())
        std::fprintf(stderr, "%s, run %d of %s: %s\n", route.name, i + 1,
                     run == &ours.back() ? "keywarbler" : "cw", run->problem.c_str());
    }
  }
  std::printf("\n%s\n", route.name);
  printHeader();
  const Summary a = summarise(ours), b = summarise(peer);
  print("keywarbler", a, options.runs);
  print("cw", b, options.runs);
  if (!at_once.empty()) {
    print("kw start", summarise(at_once), static_cast<int>(at_once.size()));
    print("kw idle", summarise(after_idle), static_cast<int>(after_idle.size()));
  }
  std::printf(
      "ratio keywarbler/cw: tone error median %.4f, max %.4f; gap error median %.4f, max %.4f\n",
      a.tone_median / b.tone_median, a.tone_max / b.tone_max, a.gap_median / b.gap_median,
      a.gap_max / b.gap_max);
}

void printIdles(const std::vector<std::pair<std::string, IdleCpu>>& idles) {
  std::printf("\nIdle at the practice screen, %% of one core over %lld s (program, server)\n",
              static_cast<long long>(kIdleMeasure.count()));
  for (const auto& [name, idle] : idles) {
    std::printf("  %-44s %6.2f %6.2f\n", name.c_str(), idle.program, idle.server);
  }
}

// How soon the title shows, ten starts with a sound server and ten with
// none at all.
void measureStartup() {
  std::vector<double> with_server, without_server;
  {
    SoundServer server;
    for (int i = 0; i < 10 && server.ok(); ++i)
      with_server.push_back(startupMs(server.clientEnvironment()));
  }
  char folder[] = "/tmp/keywarbler-nosound-XXXXXX";
  if (mkdtemp(folder) != nullptr) {
    std::ofstream(std::string(folder) + "/client.conf") << "autospawn = no\n";
    for (int i = 0; i < 10; ++i) {
      without_server.push_back(
          startupMs({{"XDG_RUNTIME_DIR", folder},
                     {"PULSE_CLIENTCONFIG", std::string(folder) + "/client.conf"}}));
    }
    std::filesystem::remove_all(folder);
  }
  std::printf("\nTitle on the screen after start, ms over 10 runs (median, max)\n");
  std::printf("  with a PulseAudio server    %6.1f %6.1f\n", median(with_server),
              largest(with_server));
  std::printf("  without any sound server    %6.1f %6.1f\n", median(without_server),
              largest(without_server));
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = readOptions(argc, argv);
  std::unique_ptr<e2e::CpuHogs> hogs;
  if (options.load) hogs = std::make_unique<e2e::CpuHogs>();
  std::printf("\"%s\" %d times each at %.0f Hz, dot %.0f ms; durations at half amplitude%s.\n",
              kText, options.runs, kToneHertz, kDotSeconds * 1e3,
              options.load ? "; two CPU hogs at normal priority" : "");
  std::vector<std::pair<std::string, IdleCpu>> idles;
  for (const RouteCase& route : kRouteCases) {
    if (options.load && !measuredUnderLoad(route)) continue;
    SoundServer server(route.options);
    if (!server.ok()) {
      std::fprintf(stderr, "sound_bench: %s: %s\n", route.name, server.error().c_str());
      continue;
    }
    if (!options.idle_only) compareOnRoute(route, server, options);
    if (!options.load) {
      idles.push_back({std::string(route.name) + ": keywarbler", idleKeywarbler(server)});
      if (!options.idle_only) {
        idles.push_back({std::string(route.name) + ": cwcp", idleCwcp(server)});
      }
    }
  }
  if (options.load) return 0;
  printIdles(idles);
  if (options.idle_only) return 0;
  measureStartup();
  return 0;
}
