// Measures what a learner hears from keywarbler and from the peer Morse
// program cw, in one run on the same private sound server: pitch, how far
// every tone and gap is from its nominal length, breaks in the sound, how
// fast the tones rise, and how long after the key the first tone sounds.
//
//   sound_bench [runs]        (default 5 runs of each program)
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/morse_rhythm.h"
#include "e2e/harness/sound_server.h"
#include "e2e/harness/tmux_session.h"
#include "support/tone_demodulator.h"

namespace {

using Clock = std::chrono::steady_clock;
using e2e::SoundCapture;
using e2e::SoundServer;

constexpr double kDotSeconds = 0.150;
constexpr double kHertz = 750;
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
  const e2e::ToneAnalysis heard = e2e::analyseTone(samples, SoundServer::kRate, kHertz);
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

// keywarbler in tmux: a key that keys nothing leaves the title screen, then
// the text is typed at once and keyed back to back.
Run runKeywarbler(const SoundServer& server) {
  SoundCapture capture(server);
  if (!capture.ok()) return failed("no recording");
  e2e::TmuxSession session({.environment = server.clientEnvironment(), .capture_stderr = true});
  if (!session.waitForText("Press any key to continue")) return failed("no title screen");
  session.sendKeys({"BSpace"});
  if (!session.waitForText("Press Esc to quit")) return failed("no practice screen");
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
  const bool ready = waitUntil(
      [&] {
        int out = -1;
        pid_t pactl = server.spawnClient({"pactl", "list", "short", "sink-inputs"}, &out);
        std::string text;
        char buffer[512];
        for (ssize_t got; (got = read(out, buffer, sizeof buffer)) > 0;) text.append(buffer, got);
        close(out);
        waitpid(pactl, nullptr, 0);
        return !text.empty();
      },
      std::chrono::seconds(5));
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

double median(std::vector<double> values) {
  if (values.empty()) return NAN;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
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

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  SoundServer server;
  if (!server.ok()) {
    std::fprintf(stderr, "sound_bench: %s\n", server.error().c_str());
    return 1;
  }
  std::vector<Run> ours, peer;
  // Alternate the programs so that both meet the same load on the machine.
  for (int i = 0; i < runs; ++i) {
    ours.push_back(runKeywarbler(server));
    peer.push_back(runCw(server));
    for (const Run* run : {&ours.back(), &peer.back()}) {
      if (!run->problem.empty())
        std::fprintf(stderr, "run %d of %s: %s\n", i + 1, run == &ours.back() ? "keywarbler" : "cw",
                     run->problem.c_str());
    }
  }
  const Summary a = summarise(ours), b = summarise(peer);
  std::printf("\"%s\" %d times each at %.0f Hz, dot %.0f ms; durations at half amplitude.\n", kText,
              runs, kHertz, kDotSeconds * 1e3);
  std::printf("errors in ms: |median| max median-signed, for tones then gaps\n");
  std::printf("%-10s %9s  %20s   %20s   %5s   %13s   %4s  %s\n", "program", "Hz", "tone error ms",
              "gap error ms", "rise", "latency ms", "runs", "holes per run");
  std::printf("%-10s %9s  %6s %6s %7s   %6s %6s %7s   %5s   %6s %6s\n", "", "", "median", "max",
              "signed", "median", "max", "signed", "ms", "median", "max");
  print("keywarbler", a, runs);
  print("cw", b, runs);
  std::printf(
      "ratio keywarbler/cw: tone error median %.4f, max %.4f; gap error median %.4f, max %.4f\n",
      a.tone_median / b.tone_median, a.tone_max / b.tone_max, a.gap_median / b.gap_median,
      a.gap_max / b.gap_max);
  return 0;
}
