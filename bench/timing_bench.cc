// Measures, on one clock, when the learner sees and hears each character:
// the key's arrival at the program (written to its pseudo-terminal), the
// moment its display form reaches the terminal (the program's output read
// as it comes), and its tones as the sound server plays them (the sink's
// monitor recorded with a small latency). Per route, for each phase of a
// session (the first key at the title, a key with the stream open, a burst
// of type-ahead, the first key after an idle): key to first tone, and the
// screen against the sound (a capital's form before its first tone; a small
// letter's form after its last tone's end). Then "PARIS" typed at the title
// beside two CPU hogs, as root and as an ordinary user without real-time
// priority: how many runs are exact, and the worst element's error.
//
//   timing_bench [runs] [sessions|hogs]   (default 5 runs of both parts)
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/harness/cpu_hogs.h"
#include "e2e/harness/ordinary_user.h"
#include "e2e/harness/sound_server.h"
#include "e2e/harness/tmux_session.h"
#include "figures.h"
#include "support/morse_rhythm.h"
#include "support/tone_demodulator.h"
#include "timing/pty_program.h"
#include "timing/stamped_recording.h"

namespace {

using bench::median;

using bench::Clock;
using bench::PtyProgram;
using bench::StampedRecording;
using e2e::SoundRoute;
using e2e::SoundServer;
using std::chrono::milliseconds;

using e2e::kDotSeconds;
using e2e::kToneHertz;
// Elements off by more than this make a run of "PARIS" inexact.
constexpr double kExactSeconds = 0.003;

// One character the bench types, with its code and its order.
struct Character {
  char key;
  const char* code;
  bool show_first;  // a capital or digit: shown, then sounded
};

// What is typed in one phase of a session, all at once.
struct Phase {
  const char* name;
  std::vector<Character> characters;
};

const std::vector<Phase> kPhases = {
    {"first key", {{'R', ".-.", true}, {'e', ".", false}}},
    {"stream open", {{'N', "-.", true}}},
    {"burst", {{'A', ".-", true}, {'b', "-...", false}, {'D', "-..", true}, {'i', "..", false}}},
    {"after an idle", {{'T', "-", true}, {'e', ".", false}}},
};

// The display form as the terminal's printable output has it: the key and
// its glyphs (the blanks are cursor moves).
std::string formText(const Character& c) {
  std::string text(1, c.key);
  for (const char* element = c.code; *element; ++element)
    text += *element == '.' ? "\xe2\x88\x99" : "-";
  return text;
}

double msBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// The tones heard, breaks shorter than half a dot bridged.
std::vector<e2e::HeardTone> tonesHeard(const std::vector<std::int16_t>& samples) {
  const e2e::ToneAnalysis heard = e2e::analyseTone(samples, SoundServer::kRate, kToneHertz);
  std::vector<e2e::HeardTone> tones;
  for (const e2e::HeardTone& tone : heard.tones) {
    if (!tones.empty() && tone.start - tones.back().end < kDotSeconds / 2) {
      tones.back().end = tone.end;
    } else {
      tones.push_back(tone);
    }
  }
  return tones;
}

// Stops the recording once another second has come in after the program
// ended: whatever it still had queued has sounded by then.
std::vector<std::int16_t> finish(StampedRecording& recording) {
  const std::size_t until = recording.size() + SoundServer::kRate;
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (recording.size() < until && Clock::now() < deadline)
    std::this_thread::sleep_for(milliseconds(20));
  return recording.stop();
}

// Ends the program the way a learner does (Esc, then any key at the closing
// screen), once its tones, however late, have sounded.
bool endProgram(PtyProgram& program) {
  std::this_thread::sleep_for(std::chrono::seconds(3));
  program.type("\x1b");
  std::this_thread::sleep_for(std::chrono::seconds(1));
  program.type("\r");
  return program.waitForExit(milliseconds(5000));
}

// --- The session's phases ---------------------------------------------

// One character's moments on the monotonic clock.
struct Moments {
  Clock::time_point key, form, first_tone, last_tone_end;
};

// A session's figures per phase: key to first tone of its first key, and
// each capital's and small letter's screen against sound.
struct PhaseFigures {
  std::vector<double> key_to_tone, show_first, sound_first;
};

struct SessionRun {
  std::vector<PhaseFigures> phases = std::vector<PhaseFigures>(kPhases.size());
  std::string problem;
};

// Waits before a phase as the phase needs: a second after the last one, or
// until the stream has stopped (closed or paused) for an idle.
bool prepare(const Phase& phase, const SoundServer& server) {
  if (std::string(phase.name) == "first key") return true;
  // Long enough for the last phase's tones to have sounded, however late.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  if (std::string(phase.name) != "after an idle") return true;
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  while (!server.playingStreams().empty()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(milliseconds(100));
  }
  return true;
}

// Types every phase into the program and notes each character's key and
// form; the tones come later from the recording.
std::string typePhases(PtyProgram& program, const SoundServer& server,
                       std::vector<Moments>& moments) {
  if (!program.waitForText(e2e::titlePrompt(), milliseconds(10000))) return "no title";
  for (const Phase& phase : kPhases) {
    if (!prepare(phase, server)) return "the stream never stopped";
    std::string keys;
    for (const Character& c : phase.characters) keys += c.key;
    const auto key_at = program.type(keys);
    for (const Character& c : phase.characters) {
      const auto form_at = program.waitForText(formText(c), milliseconds(15000));
      if (!form_at) return std::string("no form of ") + c.key;
      moments.push_back({key_at, *form_at, {}, {}});
    }
  }
  return endProgram(program) ? "" : "did not end";
}

// Whether `tones` (as many as `c` has elements) are its dots and dashes,
// told apart at two dots: a break that split one tone and a loss that
// joined two would otherwise pair tones with the wrong characters. (An
// element bent by tens of milliseconds is still told right.)
bool soundsLike(const Character& c, const e2e::HeardTone* tones) {
  for (const char* element = c.code; *element; ++element, ++tones) {
    if ((*element == '-') != (tones->duration() > 2 * kDotSeconds)) return false;
  }
  return true;
}

// Places each character's first and last tone in time.
std::string placeTones(const std::vector<std::int16_t>& samples, const StampedRecording& recording,
                       std::vector<Moments>& moments) {
  const std::vector<e2e::HeardTone> tones = tonesHeard(samples);
  std::size_t expected = 0;
  for (const Phase& phase : kPhases)
    for (const Character& c : phase.characters) expected += std::string_view(c.code).size();
  if (tones.size() != expected) {
    return "heard " + std::to_string(tones.size()) + " tones, expected " +
           std::to_string(expected) + ":\n" + e2e::describeTones(tones);
  }
  std::size_t next = 0, index = 0;
  for (const Phase& phase : kPhases) {
    for (const Character& c : phase.characters) {
      const std::size_t count = std::string_view(c.code).size();
      if (!soundsLike(c, &tones[next])) {
        return std::string("the tones of ") + c.key + " do not sound like it:\n" +
               e2e::describeTones(tones);
      }
      moments[index].first_tone = recording.timeOf(tones[next].start);
      moments[index++].last_tone_end = recording.timeOf(tones[next + count - 1].end);
      next += count;
    }
  }
  return "";
}

SessionRun figuresOf(const std::vector<Moments>& moments) {
  SessionRun run;
  std::size_t index = 0;
  for (std::size_t p = 0; p < kPhases.size(); ++p) {
    PhaseFigures& figures = run.phases[p];
    const Moments& first = moments[index];
    figures.key_to_tone.push_back(msBetween(first.key, first.first_tone));
    for (const Character& c : kPhases[p].characters) {
      const Moments& m = moments[index++];
      if (c.show_first) {
        figures.show_first.push_back(msBetween(m.form, m.first_tone));
      } else {
        figures.sound_first.push_back(msBetween(m.last_tone_end, m.form));
      }
    }
  }
  return run;
}

SessionRun runSession(const SoundServer& server) {
  StampedRecording recording(server);
  if (!recording.ok()) return {.problem = "no recording"};
  std::vector<Moments> moments;
  std::string problem;
  {
    PtyProgram program({e2e::keywarblerBinary()}, server.clientEnvironment());
    problem = typePhases(program, server, moments);
  }
  const std::vector<std::int16_t> samples = finish(recording);
  if (problem.empty()) problem = placeTones(samples, recording, moments);
  if (!problem.empty()) return {.problem = problem};
  return figuresOf(moments);
}

// --- The peer cw --------------------------------------------------------

// Key to first tone of cw reading a letter from a pipe, its stream open.
std::optional<double> runCw(const SoundServer& server) {
  StampedRecording recording(server);
  int input = -1;
  const pid_t pid =
      server.spawnClient({"cw", "-s", "p", "-w", "8", "-t", "750", "-e", "-m"}, nullptr, &input);
  if (pid < 0) return std::nullopt;
  if (!recording.ok()) {
    close(input);
    waitpid(pid, nullptr, 0);
    return std::nullopt;
  }
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (server.playingStreams().empty() && Clock::now() < deadline)
    std::this_thread::sleep_for(milliseconds(50));
  std::this_thread::sleep_for(milliseconds(500));
  const ssize_t written = write(input, "E\n", 2);
  const auto key_at = Clock::now();
  std::this_thread::sleep_for(milliseconds(1000));
  close(input);
  waitpid(pid, nullptr, 0);
  const std::vector<std::int16_t> samples = recording.stop();
  const std::vector<e2e::HeardTone> tones = tonesHeard(samples);
  if (written != 2 || tones.empty()) return std::nullopt;
  return msBetween(key_at, recording.timeOf(tones.front().start));
}

// --- "PARIS" beside two CPU hogs -------------------------------------------

struct ParisRun {
  bool exact = false;
  double worst_ms = NAN;  // the largest |error| of any element or gap
  std::string problem;
};

ParisRun judge(const std::vector<std::int16_t>& samples) {
  const std::vector<std::string_view> codes = {".--.", ".-", ".-.", "..", "..."};
  const e2e::ToneAnalysis heard = e2e::analyseTone(samples, SoundServer::kRate, kToneHertz);
  const e2e::RhythmComparison result = e2e::compareRhythm(
      heard.tones, e2e::expectedRhythm(codes, kDotSeconds, 0), kDotSeconds, kExactSeconds);
  ParisRun run;
  if (!result.matched) {
    run.problem = result.report + e2e::describeTones(heard.tones);
    return run;
  }
  run.worst_ms = 0;
  for (double error : result.errors) run.worst_ms = std::max(run.worst_ms, std::fabs(error) * 1e3);
  run.exact = result.holes == 0 && result.report.empty();
  return run;
}

ParisRun runParis(const SoundServer& server, const std::vector<std::string>& command) {
  StampedRecording recording(server);
  if (!recording.ok()) return {.problem = "no recording"};
  {
    PtyProgram program(command, server.clientEnvironment());
    if (!program.waitForText(e2e::titlePrompt(), milliseconds(10000)))
      return {.problem = "no title"};
    program.type("PARIS");
    if (!program.waitForText("S\xe2\x88\x99\xe2\x88\x99\xe2\x88\x99", milliseconds(20000)))
      return {.problem = "no S"};
    if (!endProgram(program)) return {.problem = "did not end"};
  }
  return judge(finish(recording));
}

// --- Figures --------------------------------------------------------------

// "median (min to max)" of `values`.
std::string spread(const std::vector<double>& values) {
  if (values.empty()) return "-";
  char text[64];
  std::snprintf(text, sizeof text, "%.1f (%.1f to %.1f)", median(values),
                *std::min_element(values.begin(), values.end()),
                *std::max_element(values.begin(), values.end()));
  return text;
}

void printSessions(const std::vector<SessionRun>& runs, const std::vector<double>& cw) {
  std::vector<PhaseFigures> all(kPhases.size());
  int usable = 0;
  for (const SessionRun& run : runs) {
    if (!run.problem.empty()) continue;
    ++usable;
    for (std::size_t p = 0; p < kPhases.size(); ++p) {
      for (auto field :
           {&PhaseFigures::key_to_tone, &PhaseFigures::show_first, &PhaseFigures::sound_first}) {
        (all[p].*field)
            .insert((all[p].*field).end(), (run.phases[p].*field).begin(),
                    (run.phases[p].*field).end());
      }
    }
  }
  std::printf("  %d of %zu sessions measured; ms, median (min to max)\n", usable, runs.size());
  std::printf("  %-14s %-26s %-26s %-26s\n", "phase", "key to first tone", "capital: form to tone",
              "small: tone end to form");
  for (std::size_t p = 0; p < kPhases.size(); ++p) {
    std::printf("  %-14s %-26s %-26s %-26s\n", kPhases[p].name, spread(all[p].key_to_tone).c_str(),
                spread(all[p].show_first).c_str(), spread(all[p].sound_first).c_str());
  }
  std::printf("  %-14s %-26s\n", "cw, open", spread(cw).c_str());
  if (!cw.empty()) {
    std::printf("  ratio keywarbler/cw, key to tone with the stream open: %.2f\n",
                median(all[1].key_to_tone) / median(cw));
  }
}

void printParis(const char* who, const std::vector<ParisRun>& runs) {
  int exact = 0;
  std::vector<double> worst;
  std::string each;
  for (const ParisRun& run : runs) {
    exact += run.exact;
    if (!std::isnan(run.worst_ms)) worst.push_back(run.worst_ms);
    char text[32];
    std::snprintf(text, sizeof text, " %.1f", run.worst_ms);
    each += run.problem.empty() ? text : " lost";
  }
  std::printf("  %-22s %d of %zu exact; worst element error ms, median %.1f, max %.1f; each:%s\n",
              who, exact, runs.size(), median(worst),
              worst.empty() ? NAN : *std::max_element(worst.begin(), worst.end()), each.c_str());
}

// --- The routes -------------------------------------------------------------

struct RouteCase {
  const char* name;
  SoundRoute route;
  // The graph's quantum on PipeWire's own route (0: its default).
  int quantum = 0;
  e2e::SoundServerOptions options(bool any_user = false) const {
    return {.route = route, .min_quantum = quantum, .max_quantum = quantum, .any_user = any_user};
  }
};

const RouteCase kRoutes[] = {
    {"PulseAudio", SoundRoute::kPulseAudio},
    {"PipeWire", SoundRoute::kPipeWire},
    {"PipeWire, quantum 256", SoundRoute::kPipeWire, 256},
    {"PipeWire, quantum 512", SoundRoute::kPipeWire, 512},
    {"PipeWire, quantum 1024", SoundRoute::kPipeWire, 1024},
    {"PipeWire via pipewire-pulse", SoundRoute::kPipeWirePulse},
    {"PipeWire via pipewire-alsa", SoundRoute::kPipeWireAlsa},
};

void measureRoute(const RouteCase& route, int runs) {
  SoundServer server(route.options());
  std::printf("\n%s\n", route.name);
  if (!server.ok()) {
    std::printf("  no server: %s\n", server.error().c_str());
    return;
  }
  std::vector<SessionRun> sessions;
  std::vector<double> cw;
  for (int i = 0; i < runs; ++i) {
    sessions.push_back(runSession(server));
    const SessionRun& run = sessions.back();
    if (!run.problem.empty()) {
      std::fprintf(stderr, "%s, session %d: %s\n", route.name, i + 1, run.problem.c_str());
    } else {
      std::fprintf(stderr, "%s, session %d: key to tone", route.name, i + 1);
      for (const PhaseFigures& phase : run.phases)
        std::fprintf(stderr, " %.1f", phase.key_to_tone.front());
      std::fprintf(stderr, " ms\n");
    }
    if (const auto ms = runCw(server)) cw.push_back(*ms);
  }
  printSessions(sessions, cw);
}

void measureBesideHogs(const RouteCase& route, int runs) {
  std::printf(
      "\n\"PARIS\" typed at the title beside two CPU hogs, private %s; exact: "
      "every element and gap within %.0f ms, no breaks\n",
      route.name, kExactSeconds * 1e3);
  SoundServer server(route.options(true));
  const e2e::OrdinaryUser learner;
  if (!server.ok()) return;
  const e2e::CpuHogs hogs;
  std::vector<ParisRun> as_root, as_learner;
  for (int i = 0; i < runs; ++i) {
    as_root.push_back(runParis(server, {e2e::keywarblerBinary()}));
    if (learner.ok()) as_learner.push_back(runParis(server, learner.command()));
    for (const ParisRun* run : {&as_root.back(), as_learner.empty() ? nullptr : &as_learner.back()})
      if (run != nullptr && !run->problem.empty())
        std::fprintf(stderr, "PARIS, run %d: %s\n", i + 1, run->problem.c_str());
  }
  printParis("as root", as_root);
  if (learner.ok()) {
    printParis("as an ordinary user (no RT)", as_learner);
  } else {
    std::printf("  as an ordinary user: %s\n", learner.error().c_str());
  }
}

}  // namespace

// The machine's load average over the last minute, to read the figures by.
double loadAverage() {
  double load = NAN;
  if (FILE* file = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(file, "%lf", &load) != 1) load = NAN;
    std::fclose(file);
  }
  return load;
}

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const std::string only = argc > 2 ? argv[2] : "";
  std::printf(
      "Key, screen and sound on one clock (CLOCK_MONOTONIC), %d runs; goals: key to "
      "first tone <= 20 ms (median) at the title, with the stream open and after a silence "
      "(PipeWire at a quantum of 1024: 50);\n"
      "capital's form 0 to 30 ms before its first tone; small letter's form 420 to 470 "
      "ms after its last tone ends. Load average %.1f at the start.\n",
      runs, loadAverage());
  if (only != "hogs")
    for (const RouteCase& route : kRoutes) measureRoute(route, runs);
  if (only != "sessions") {
    for (const RouteCase& route : kRoutes) {
      if (route.quantum == 0 &&
          (route.route == SoundRoute::kPulseAudio || route.route == SoundRoute::kPipeWire)) {
        measureBesideHogs(route, runs);
      }
    }
  }
  std::printf("\nload average %.1f at the end\n", loadAverage());
  return 0;
}
