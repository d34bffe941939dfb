// What a stall leaves behind, per sound route, on a private server:
//
// - The server stopped (SIGSTOP) for 3 s and for 30 s while the learner
//   goes on typing an E every 0.7 s: key to first tone with the stream open
//   before the stall, for the first key typed as the server comes back, and
//   for the keys after it; the loss that the closing notice states against
//   the silence heard (from the stop to the first tone after it).
// - The program itself frozen (SIGSTOP, SIGCONT) for 3 s in the middle of a
//   dash: the longest tone heard (a dash is 450 ms) and the tone heard after
//   the resume, before the next key.
//
//   stall_bench [runs] [binary]   (default 3 of each, and the keywarbler of
//                                  this build)
//   STALL_BENCH_ROUTE=part of a route's name; STALL_BENCH_ONLY=freeze, or a
//   stall's length in seconds (0.6, say, one too short to lose the stream)
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "e2e/harness/key_to_tone.h"
#include "e2e/harness/program_process.h"
#include "e2e/harness/run_command.h"
#include "e2e/harness/sound_server.h"
#include "e2e/harness/tmux_session.h"
#include "support/tone_demodulator.h"

namespace {

using Clock = std::chrono::steady_clock;
using e2e::signalServer;
using e2e::SoundRoute;
using e2e::SoundServer;
using e2e::statedLoss;
using std::chrono::milliseconds;

// Pace of the keys before, during and after a stall. Half of it is the wait from the stop to the
// first key typed into the stalled server.
constexpr milliseconds kKeyApart{700};

// Takes a copy, so the caller's order of runs survives for list(). NaN, a run without a value, has
// to go before the sort, since it compares false with everything and would break the ordering sort
// relies on. {60, NaN, 40} gives 50; nothing left gives NaN, which the ratio or the printout then
// carries on.
double median(std::vector<double> values) {
  values.erase(std::remove_if(values.begin(), values.end(), [](double v) { return std::isnan(v); }),
               values.end());
  if (values.empty()) return NAN;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Unlike median(), keeps NaN entries, so a run without a value still shows up in its place.
// `format` must take exactly one double.
std::string list(const std::vector<double>& values, const char* format = "%.0f") {
  std::string text;
  char one[32];
  for (double v : values) {
    std::snprintf(one, sizeof one, format, v);
    text += (text.empty() ? "" : " ") + std::string(one);
  }
  return text;
}

double secondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// Starts the program on `server`, leaves the title, waits for its stream.
bool startPractice(const SoundServer& server, e2e::TmuxSession& session) {
  if (!session.waitForTitle()) return false;
  session.sendKeys({"BSpace"});
  if (!session.waitForText("Press Esc to quit")) return false;
  // The outcome of this wait does not change the result: true says that the practice screen was
  // reached.
  session.waitFor([&] { return !server.playingStreams().empty(); });
  std::this_thread::sleep_for(milliseconds(1000));
  return true;
}

// Leaves by way of the closing screen and reads stderr after the program has exited, so a notice
// written on the way out is in the text. The session must have been made with capture_stderr.
std::string endPractice(e2e::TmuxSession& session) {
  session.sendKeys({"Escape"});
  session.waitForText("for $10.00 to:");
  session.sendKeys({"Enter"});
  session.waitForExit();
  return session.stderrText();
}

// Pooled over the runs of one route and one stall length. The first three are in milliseconds,
// stated and heard in seconds. stated[i] and heard[i] come from the same run, and main() divides
// them by index, so they must be pushed together. A run that ends early may leave entries in open
// alone.
struct StallFigures {
  std::vector<double> open, first_back, next_back, stated, heard;
};

// One run in a session of its own: keys with the server running, the stall, then keys again from
// the moment it is resumed. Results are added to `figures`.
void stallOnce(const SoundServer& server, const std::string& binary, double stall_seconds,
               StallFigures& figures) {
  e2e::TmuxSession session({.command = binary.empty() ? "" : e2e::shellQuote(binary),
                            .environment = server.clientEnvironment(),
                            .capture_stderr = true});
  if (!startPractice(server, session)) return;
  const e2e::KeysHeard before = e2e::keysToTones(server, session, {"E", "E", "E"}, kKeyApart);
  for (double ms : before.key_to_tone_ms) figures.open.push_back(ms);

  // Taken before the signal, as the typing schedule, the end of the stall and the silence heard
  // all count from it.
  const Clock::time_point stopped = Clock::now();
  signalServer(server, SIGSTOP);
  const auto until = stopped + std::chrono::duration_cast<Clock::duration>(
                                   std::chrono::duration<double>(stall_seconds));
  // Absolute times keep the time spent in sendText from adding up. A 3 s stall gets keys at 0.35,
  // 1.05, 1.75 and 2.45 s; 3.15 s would be past its end. A 0.6 s stall still gets one, at 0.35 s.
  for (auto next = stopped + kKeyApart / 2; next < until; next += kKeyApart) {
    std::this_thread::sleep_until(next);
    session.sendText("E");
  }
  std::this_thread::sleep_until(until);
  signalServer(server, SIGCONT);

  const e2e::KeysHeard after =
      e2e::keysToTones(server, session, {"E", "E", "E", "E", "E"}, kKeyApart);
  // The program is closed before the check below, so it ends in the same way whether or not keys
  // were sent.
  const std::string notice = endPractice(session);
  // Guards the [0] accesses that follow.
  if (after.sent.empty()) return;
  figures.first_back.push_back(after.key_to_tone_ms[0]);
  for (std::size_t i = 1; i < after.key_to_tone_ms.size(); ++i) {
    figures.next_back.push_back(after.key_to_tone_ms[i]);
  }
  figures.stated.push_back(statedLoss(notice));
  // Milliseconds to seconds, to match secondsBetween(). If the first key went out 3.10 s after the
  // stop and its tone came 80 ms later, the silence is 3.18 s. A NaN here makes this run's ratio
  // NaN too, and median() drops it.
  const double first_tone = after.key_to_tone_ms[0] / 1e3;
  figures.heard.push_back(secondsBetween(stopped, after.sent[0]) + first_tone);
  std::fprintf(stderr, "stall_bench: %.1f s stall: notice: %s", stall_seconds, notice.c_str());
}

// All in milliseconds, with one entry in each vector for a run that got as far as the analysis.
struct FreezeFigures {
  std::vector<double> longest, after_resume, next_key;
};

void freezeOnce(const SoundServer& server, const std::string& binary, FreezeFigures& figures) {
  const std::string program = binary.empty() ? e2e::keywarblerBinary() : binary;
  // The shell writes its own pid to the session's folder and then execs the program, which keeps
  // that pid. Run as a child instead, the program would have another one, and the signals below
  // would freeze only the shell.
  e2e::TmuxSession session({.command = "sh -c " +
                                       e2e::shellQuote("echo $$ >\"$1/pid\"; exec \"$2\"") +
                                       " sh \"$E2E_FOLDER\" " + e2e::shellQuote(program),
                            .environment = server.clientEnvironment(),
                            .capture_stderr = true});
  if (!startPractice(server, session)) return;
  const std::optional<pid_t> pid = e2e::notedPid(session);
  if (!pid) return;
  // Recording starts before the key, so that the whole dash is in the samples.
  e2e::SoundCapture capture(server);
  if (!capture.ok()) return;
  session.sendText("T");
  const Clock::time_point key = Clock::now();
  // The dash sounds from about 50 ms after the key to 500 ms after it.
  std::this_thread::sleep_until(key + milliseconds(250));
  // Half-way or so into the dash, with part of it still to be played.
  kill(*pid, SIGSTOP);
  std::this_thread::sleep_for(milliseconds(3000));
  kill(*pid, SIGCONT);
  const Clock::time_point resumed = Clock::now();
  std::this_thread::sleep_for(milliseconds(1000));
  session.sendText("E");
  const Clock::time_point next = Clock::now();
  std::this_thread::sleep_for(milliseconds(1000));
  const std::vector<std::int16_t> samples = capture.stop();
  endPractice(session);

  const e2e::ToneAnalysis heard = e2e::analyseTone(samples, SoundServer::kRate, 750);
  // With no tone heard, longest and after_resume stay 0, while next_key stays NaN and so drops out
  // of the median.
  double longest = 0, after_resume = 0, next_key = NAN;
  for (const e2e::HeardTone& tone : heard.tones) {
    longest = std::max(longest, tone.duration());
    // Tone times are seconds into the recording. As sample indices they can be put on the steady
    // clock, where they compare with `resumed` and `next`.
    const Clock::time_point start = capture.timeOfSample(std::size_t(tone.start * 48000));
    const Clock::time_point end = capture.timeOfSample(std::size_t(tone.end * 48000));
    // Counts only the part of a tone between the resume and the next key. One that began 20 ms
    // before the resume and ended 180 ms after it adds 180 ms.
    if (end > resumed && start < next) {
      after_resume += secondsBetween(std::max(start, resumed), std::min(end, next));
    }
    // Takes the first listed tone that starts after the E; one already sounding at that moment is
    // not its answer.
    if (start > next && std::isnan(next_key)) next_key = secondsBetween(next, start) * 1e3;
  }
  figures.longest.push_back(longest * 1e3);
  figures.after_resume.push_back(after_resume * 1e3);
  figures.next_key.push_back(next_key);
  std::fprintf(stderr, "stall_bench: freeze: heard\n%s", e2e::describeTones(heard.tones).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  // Text that is no number reads as 0 and is raised to one run.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const std::string binary = argc > 2 ? argv[2] : "";
  const char* only_route = std::getenv("STALL_BENCH_ROUTE");
  const std::string only = std::getenv("STALL_BENCH_ONLY") ? std::getenv("STALL_BENCH_ONLY") : "";
  const struct {
    const char* name;
    SoundRoute route;
  } routes[] = {{"PulseAudio", SoundRoute::kPulseAudio},
                {"PipeWire", SoundRoute::kPipeWire},
                {"PipeWire via pipewire-pulse", SoundRoute::kPipeWirePulse},
                {"PipeWire via pipewire-alsa", SoundRoute::kPipeWireAlsa}};
  std::printf("%d runs each; key to first tone in ms (median, then every run)\n", runs);
  for (const auto& route : routes) {
    // Case matters: "PipeWire" picks three routes, "pipewire" only the last two.
    if (only_route && std::string(route.name).find(only_route) == std::string::npos) continue;
    SoundServer server({.route = route.route});
    if (!server.ok()) {
      std::fprintf(stderr, "stall_bench: %s: %s\n", route.name, server.error().c_str());
      continue;
    }
    // Unset, STALL_BENCH_ONLY gives both stalls and the freeze; "freeze" empties the stalls; a
    // number gives that one stall, and the freeze is skipped further down.
    std::vector<double> stalls = {3.0, 30.0};
    if (only == "freeze") stalls.clear();
    if (!only.empty() && only != "freeze") stalls = {std::atof(only.c_str())};
    for (double stall : stalls) {
      StallFigures f;
      for (int i = 0; i < runs; ++i) stallOnce(server, binary, stall, f);
      std::vector<double> ratio;
      // Divided run by run, so the median is one of ratios, not a ratio of medians: 2.9 s stated
      // for 3.1 s heard counts as 0.935.
      for (std::size_t i = 0; i < f.stated.size(); ++i) ratio.push_back(f.stated[i] / f.heard[i]);
      std::printf("%s, server stopped %.1f s:\n", route.name, stall);
      std::printf("  open, before:        %7.1f  (%s)\n", median(f.open), list(f.open).c_str());
      std::printf("  first key as it is back: %7.1f  (%s)\n", median(f.first_back),
                  list(f.first_back).c_str());
      std::printf("  the keys after it:   %7.1f  (%s)\n", median(f.next_back),
                  list(f.next_back).c_str());
      std::printf("  loss stated / silence heard, s: %s / %s; ratio median %.3f\n",
                  list(f.stated, "%.2f").c_str(), list(f.heard, "%.2f").c_str(), median(ratio));
      // Shows each result as it is ready even when stdout is a pipe or a file, which is buffered
      // in full.
      std::fflush(stdout);
    }
    if (!only.empty() && only != "freeze") continue;
    FreezeFigures f;
    for (int i = 0; i < runs; ++i) freezeOnce(server, binary, f);
    int outlived = 0;
    // Allows 10 ms over the 450 ms of a dash: 455 is not counted, 700 is.
    for (double ms : f.longest) outlived += ms > 460;
    std::printf("%s, program frozen 3 s in a dash:\n", route.name);
    std::printf("  longest tone, ms:    %s (%d of %zu longer than 460)\n", list(f.longest).c_str(),
                outlived, f.longest.size());
    std::printf("  tone after the resume, ms: %s\n", list(f.after_resume, "%.1f").c_str());
    std::printf("  next key to tone:    %7.1f  (%s)\n", median(f.next_key),
                list(f.next_key).c_str());
    std::fflush(stdout);
  }
  return 0;
}
