// Holes in the tone after the sound server restarts under the running
// program, per route: in each run the program keys "S5" on a fresh stream,
// then every process of the server is stopped (SIGTERM, as a service
// manager's restart or a package update does) and started again, and it
// keys "S5" once more. Each recording counts the breaks inside tones (a
// tone that stopped and came back) and their lengths, so that the holes of
// a reopened stream stand beside those of a fresh one on the same machine.
//
//   restart_bench [runs] [binary]   (default 5 runs, and the keywarbler of
//                                    this build; another binary measures an
//                                    older build)
//   RESTART_ROUTE=<part of a route's name> picks routes; RESTART_KILL=1
//   kills the daemons (SIGKILL, as a crash does) instead.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "e2e/harness/sound_server.h"
#include "e2e/harness/tmux_session.h"
#include "support/morse_rhythm.h"
#include "support/tone_demodulator.h"

namespace {

using e2e::SoundRoute;
using e2e::SoundServer;

using e2e::kDotSeconds;
// "S" and "5": eight dots, each a chance for a hole.
constexpr const char* kTyped = "S5";
constexpr const char* kShown = "5 \xe2\x88\x99\xe2\x88\x99\xe2\x88\x99\xe2\x88\x99\xe2\x88\x99";

struct Heard {
  bool ok = false;
  int tones = 0;              // heard, holes bridged
  std::vector<double> holes;  // each break inside a tone, ms
};

// Breaks shorter than half a dot between two heard tones.
Heard holesIn(const std::vector<std::int16_t>& samples) {
  Heard heard;
  const e2e::ToneAnalysis analysis = e2e::analyseTone(samples, SoundServer::kRate, 750);
  if (analysis.steady_amplitude <= 1000) return heard;
  heard.ok = true;
  for (std::size_t i = 0; i < analysis.tones.size(); ++i) {
    const double gap = i ? analysis.tones[i].start - analysis.tones[i - 1].end : 1e9;
    if (gap < kDotSeconds / 2) {
      heard.holes.push_back(gap * 1e3);
    } else {
      ++heard.tones;
    }
  }
  return heard;
}

// Records while `kTyped` is keyed and sounded.
Heard keyAndRecord(const SoundServer& server, e2e::TmuxSession& session, int round) {
  e2e::SoundCapture capture(server);
  if (!capture.ok()) return {};
  session.sendText(kTyped);
  // The n-th "5" on the screen, then the rest of its sound.
  auto shown = [&] {
    const std::string text = session.screenText();
    int count = 0;
    for (std::size_t at = text.find(kShown); at != std::string::npos;
         at = text.find(kShown, at + 1)) {
      ++count;
    }
    return count >= round;
  };
  session.waitFor(shown, std::chrono::seconds(15));
  const std::size_t until = capture.size() + 5 * SoundServer::kRate / 2;
  session.waitFor([&] { return capture.size() >= until; });
  return holesIn(capture.stop());
}

std::string describe(const Heard& heard) {
  if (!heard.ok) return "nothing heard";
  char text[64];
  std::snprintf(text, sizeof text, "%d tones, %zu holes", heard.tones, heard.holes.size());
  std::string out = text;
  if (!heard.holes.empty()) {
    out += " (ms:";
    for (double hole : heard.holes) {
      std::snprintf(text, sizeof text, " %.1f", hole);
      out += text;
    }
    out += ")";
  }
  return out;
}

struct RunResult {
  Heard fresh, restarted;
  std::string trouble;
};

RunResult oneRun(SoundRoute route, const std::string& binary) {
  RunResult result;
  SoundServer server({.route = route});
  if (!server.ok()) return {{}, {}, "no server: " + server.error()};
  e2e::TmuxSession session({.command = binary, .environment = server.clientEnvironment()});
  if (!session.waitForTitle()) return {{}, {}, "no title"};
  session.sendKeys({"BSpace"});
  if (!session.waitForText("Press Esc to quit")) return {{}, {}, "no practice screen"};
  session.waitFor([&] { return !server.playingStreams().empty(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  result.fresh = keyAndRecord(server, session, 1);
  if (!server.restart(std::getenv("RESTART_KILL") ? SIGKILL : SIGTERM))
    return {result.fresh, {}, "no restart: " + server.error()};
  result.restarted = keyAndRecord(server, session, 2);
  session.sendKeys({"Escape"});
  session.waitForText("for $10.00 to:");
  session.sendKeys({"Enter"});
  session.waitForExit();
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const std::string binary = argc > 2 ? argv[2] : "";
  const struct {
    const char* name;
    SoundRoute route;
  } routes[] = {{"PipeWire", SoundRoute::kPipeWire},
                {"PipeWire via pipewire-alsa", SoundRoute::kPipeWireAlsa},
                {"PipeWire via pipewire-pulse", SoundRoute::kPipeWirePulse},
                {"PulseAudio", SoundRoute::kPulseAudio}};
  const char* only = std::getenv("RESTART_ROUTE");
  std::printf("holes inside tones of \"%s\", on a fresh stream and after a server restart\n",
              kTyped);
  for (const auto& route : routes) {
    if (only != nullptr && std::string(route.name).find(only) == std::string::npos) continue;
    int fresh_runs_with_holes = 0, restarted_runs_with_holes = 0, heard = 0;
    std::size_t fresh_holes = 0, restarted_holes = 0;
    for (int run = 1; run <= runs; ++run) {
      const RunResult result = oneRun(route.route, binary);
      std::printf("%s, run %d: fresh %s; restarted %s%s%s\n", route.name, run,
                  describe(result.fresh).c_str(), describe(result.restarted).c_str(),
                  result.trouble.empty() ? "" : "; ", result.trouble.c_str());
      std::fflush(stdout);
      if (!result.fresh.ok || !result.restarted.ok) continue;
      ++heard;
      fresh_holes += result.fresh.holes.size();
      restarted_holes += result.restarted.holes.size();
      fresh_runs_with_holes += !result.fresh.holes.empty();
      restarted_runs_with_holes += !result.restarted.holes.empty();
    }
    std::printf(
        "%s: %d runs heard; fresh: %d runs with holes, %zu holes; restarted: %d runs with "
        "holes, %zu holes\n",
        route.name, heard, fresh_runs_with_holes, fresh_holes, restarted_runs_with_holes,
        restarted_holes);
  }
  return 0;
}
