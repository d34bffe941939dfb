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
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "app/program.h"
#include "console/pc_console.h"
#include "console/terminal/display/screen_renderer.h"
#include "console/terminal/display/terminal_display.h"
#include "console/terminal/tty/terminal.h"
#include "console/terminal/tty/terminal_capabilities.h"

namespace {

using Clock = std::chrono::steady_clock;
using console::TimePoint;

double microseconds(Clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

// Time that moves only when slept on, so the run keys at full speed.
class VirtualClock final : public console::Clock {
 public:
  TimePoint now() override { return now_; }
  void sleepUntil(TimePoint deadline) override { now_ = std::max(now_, deadline); }

 private:
  TimePoint now_{};
};

// The keys of one run, all waiting from the start.
class QueuedKeyboard final : public console::Keyboard {
 public:
  explicit QueuedKeyboard(const std::string& keys) : keys_(keys.begin(), keys.end()) {}
  console::KeyEvent read() override {
    if (keys_.empty()) return {console::KeyEvent::Kind::kHangUp, 0};
    std::uint8_t code = static_cast<std::uint8_t>(keys_.front());
    keys_.pop_front();
    return {console::KeyEvent::Kind::kCode, code};
  }
  bool keyWaiting() override { return !keys_.empty(); }
  void waitForKey() override {}
  std::optional<TimePoint> breakPressedAt() override { return std::nullopt; }
  void sleepUntilOrBreak(TimePoint) override {}
  void discardQueued() override { keys_.clear(); }

 private:
  std::deque<char> keys_;
};

class QuietSpeaker final : public console::Speaker {
 public:
  void toneOn(int, TimePoint) override {}
  void toneOff(TimePoint) override {}
  void silence() override {}
  void takeBack(TimePoint) override {}
};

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

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 20;
  std::string term = argc > 2 ? argv[2] : "xterm-256color";

  // The figures go to the standard output this program was started with;
  // its standard input and output become the pseudo-terminal.
  FILE* report = fdopen(dup(STDOUT_FILENO), "w");
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    std::fprintf(stderr, "display_bench: no pseudo-terminal\n");
    return 1;
  }
  int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  std::string size = "stty rows 25 cols 80 <" + std::string(ptsname(master));
  if (slave < 0 || std::system(size.c_str()) != 0) return 1;
  dup2(slave, STDIN_FILENO);
  dup2(slave, STDOUT_FILENO);
  setenv("TERM", term.c_str(), 1);
  setenv("LANG", "C.UTF-8", 1);

  std::atomic<bool> draining{true};
  std::thread drain([&] {
    char buffer[65536];
    while (draining) {
      if (read(master, buffer, sizeof buffer) <= 0) break;
    }
  });

  std::vector<double> show_us;
  std::vector<double> write_us;
  size_t run_bytes = 0;
  size_t frames = 0;
  {
    console::Terminal terminal;
    console::TerminalCapabilities capabilities =
        console::TerminalCapabilities::fromTerminfo(terminal.utf8());
    std::string keys = "\x1bx";
    for (int i = 0; i < 400; ++i) keys.insert(keys.size() - 2, "E ");
    for (int run = 0; run < runs; ++run) {
      console::Screen screen(25);
      console::TerminalDisplay display(terminal, [](TimePoint at) { return at; });
      TimedDisplay timed(display, capabilities, 25);
      QueuedKeyboard keyboard(keys);
      QuietSpeaker speaker;
      VirtualClock clock;
      console::PcConsole pc_console(screen, timed, keyboard, speaker, clock,
                                    console::kTerminalTimeline);
      app::runProgram(pc_console);
      display.finish();
      show_us.insert(show_us.end(), timed.show_us.begin(), timed.show_us.end());
      frames = timed.bytes.size();
      run_bytes = 0;
      for (size_t frame_bytes : timed.bytes) {
        run_bytes += frame_bytes;
        std::string same(frame_bytes, 'x');
        Clock::time_point start = Clock::now();
        if (write(STDOUT_FILENO, same.data(), same.size()) < 0) break;
        write_us.push_back(microseconds(Clock::now() - start));
      }
    }
    std::string reset = "\033[H\033[2J";
    if (write(STDOUT_FILENO, reset.data(), reset.size()) < 0) return 1;
  }
  draining = false;
  close(STDIN_FILENO);
  close(STDOUT_FILENO);
  close(slave);
  close(master);
  drain.join();

  double show_median = percentile(show_us, 0.5);
  double write_median = percentile(write_us, 0.5);
  std::fprintf(report, "display_bench: TERM=%s, %d runs of %zu frames, %zu bytes a run\n",
               term.c_str(), runs, frames, run_bytes);
  std::fprintf(report, "  show():         median %.1f us, p90 %.1f us, p99 %.1f us, max %.1f us\n",
               show_median, percentile(show_us, 0.9), percentile(show_us, 0.99),
               percentile(show_us, 1.0));
  std::fprintf(report, "  bare write(2):  median %.1f us, p90 %.1f us\n", write_median,
               percentile(write_us, 0.9));
  std::fprintf(report, "  ratio of medians show/write: %.2f\n",
               write_median > 0 ? show_median / write_median : 0.0);
  return 0;
}
