// How long the display takes to put each frame of a whole run on a terminal:
// the real program (title, practice with 400 keyed letters and spaces that
// scroll the screen, closing screen) on a virtual clock, drawn by the real
// TerminalDisplay into a pseudo-terminal whose other end is drained. The
// baseline is a bare write(2) of the same number of bytes to the same
// pseudo-terminal, measured in the same run.
//
//   build-bench/bench/display_bench [runs] [TERM]    (defaults: 20, xterm-256color)

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "app/program.h"
#include "console/pc_console.h"
#include "console/terminal/display/screen_renderer.h"
#include "console/terminal/display/terminal_display.h"
#include "console/terminal/tty/terminal.h"
#include "console/terminal/tty/terminal_capabilities.h"
#include "support/fakes.h"

namespace {

using Clock = std::chrono::steady_clock;
using console::TimePoint;

double microseconds(Clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

// Times each show() of the real display and renders the same Screen with a
// second renderer to learn how many bytes the frame took.
class TimedDisplay final : public console::Display {
 public:
  TimedDisplay(console::TerminalDisplay& display, console::TerminalCapabilities capabilities,
               int rows)
      : display_(display), renderer_(std::move(capabilities)), rows_(rows) {}

  void show(const console::Screen& screen, console::TimePoint at) override {
    Clock::time_point start = Clock::now();
    display_.show(screen, at);
    show_us.push_back(microseconds(Clock::now() - start));
    bytes.push_back(renderer_.render(screen, rows_, 80).size());
  }
  void takeBack(console::TimePoint from) override { display_.takeBack(from); }

  std::vector<double> show_us;
  std::vector<size_t> bytes;

 private:
  console::TerminalDisplay& display_;
  console::ScreenRenderer renderer_;
  int rows_;
};

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[static_cast<size_t>(p * static_cast<double>(values.size() - 1))];
}

// A pseudo-terminal of 25 rows and 80 columns that becomes this program's
// standard input and output, its other end drained by a thread of its own.
// The figures go to `report`, the standard output this program was started
// with.
class DrainedTerminal {
 public:
  bool open(const std::string& term) {
    report = fdopen(dup(STDOUT_FILENO), "w");
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
      std::fprintf(stderr, "display_bench: no pseudo-terminal\n");
      return false;
    }
    slave_ = ::open(ptsname(master_), O_RDWR | O_NOCTTY);
    std::string size = "stty rows 25 cols 80 <" + std::string(ptsname(master_));
    if (slave_ < 0 || std::system(size.c_str()) != 0) return false;
    dup2(slave_, STDIN_FILENO);
    dup2(slave_, STDOUT_FILENO);
    setenv("TERM", term.c_str(), 1);
    setenv("LANG", "C.UTF-8", 1);
    drain_ = std::thread([this] {
      char buffer[65536];
      while (draining_) {
        if (read(master_, buffer, sizeof buffer) <= 0) break;
      }
    });
    return true;
  }

  // Gives the terminal up and waits for the drain to end.
  void close() {
    draining_ = false;
    ::close(STDIN_FILENO);
    ::close(STDOUT_FILENO);
    ::close(slave_);
    ::close(master_);
    drain_.join();
  }

  FILE* report = nullptr;

 private:
  int master_ = -1;
  int slave_ = -1;
  std::atomic<bool> draining_{true};
  std::thread drain_;
};

// The figures of all runs.
struct Measured {
  std::vector<double> show_us;
  std::vector<double> write_us;
  size_t run_bytes = 0;
  size_t frames = 0;
};

// The keys of one run, all typed at the start: a letter and a space 400
// times (the title takes the first letter), then Esc and a key for the
// closing screen.
std::string keysOfOneRun() {
  std::string keys = "\x1bx";
  for (int i = 0; i < 400; ++i) keys.insert(keys.size() - 2, "E ");
  return keys;
}

// One run of the real program on a virtual clock, each show() timed; then
// a bare write(2) of each frame's bytes, timed the same way.
void measureOneRun(console::Terminal& terminal, const console::TerminalCapabilities& capabilities,
                   const std::string& keys, Measured& measured) {
  console::Screen screen(25);
  console::TerminalDisplay display(terminal, [](TimePoint at) { return at; });
  TimedDisplay timed(display, capabilities, 25);
  testing_support::VirtualClock clock;
  testing_support::ScriptedKeyboard keyboard(clock);
  keyboard.type(keys);
  testing_support::RecordingSpeaker speaker(clock);
  console::PcConsole pc_console(screen, timed, keyboard, speaker, clock,
                                console::kTerminalTimeline);
  app::runProgram(pc_console);
  display.finish();
  measured.show_us.insert(measured.show_us.end(), timed.show_us.begin(), timed.show_us.end());
  measured.frames = timed.bytes.size();
  measured.run_bytes = 0;
  for (size_t frame_bytes : timed.bytes) {
    measured.run_bytes += frame_bytes;
    std::string same(frame_bytes, 'x');
    Clock::time_point start = Clock::now();
    if (write(STDOUT_FILENO, same.data(), same.size()) < 0) break;
    measured.write_us.push_back(microseconds(Clock::now() - start));
  }
}

void printFigures(FILE* report, const std::string& term, int runs, const Measured& measured) {
  double show_median = percentile(measured.show_us, 0.5);
  double write_median = percentile(measured.write_us, 0.5);
  std::fprintf(report, "display_bench: TERM=%s, %d runs of %zu frames, %zu bytes a run\n",
               term.c_str(), runs, measured.frames, measured.run_bytes);
  std::fprintf(report, "  show():         median %.1f us, p90 %.1f us, p99 %.1f us, max %.1f us\n",
               show_median, percentile(measured.show_us, 0.9), percentile(measured.show_us, 0.99),
               percentile(measured.show_us, 1.0));
  std::fprintf(report, "  bare write(2):  median %.1f us, p90 %.1f us\n", write_median,
               percentile(measured.write_us, 0.9));
  std::fprintf(report, "  ratio of medians show/write: %.2f\n",
               write_median > 0 ? show_median / write_median : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 20;
  std::string term = argc > 2 ? argv[2] : "xterm-256color";

  DrainedTerminal pty;
  if (!pty.open(term)) return 1;
  Measured measured;
  {
    console::Terminal terminal;
    console::TerminalCapabilities capabilities =
        console::TerminalCapabilities::fromTerminfo(terminal.utf8());
    const std::string keys = keysOfOneRun();
    for (int run = 0; run < runs; ++run) measureOneRun(terminal, capabilities, keys, measured);
    std::string reset = "\033[H\033[2J";
    if (write(STDOUT_FILENO, reset.data(), reset.size()) < 0) return 1;
  }
  pty.close();
  printFigures(pty.report, term, runs, measured);
  return 0;
}
