#include "console/terminal/display/terminal_display.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "console/terminal/process/start_thread.h"
#include "console/terminal/tty/terminal_capabilities.h"

namespace console {

TerminalDisplay::TerminalDisplay(Terminal& terminal, HeardAt heard_at)
    : terminal_(terminal),
      queue_(std::move(heard_at), kLead),
      renderer_(TerminalCapabilities::fromTerminfo(terminal.utf8())),
      presenter_(startThread("the display thread", [this] { present(); })) {}

TerminalDisplay::~TerminalDisplay() {
  {
    std::lock_guard lock(queue_mutex_);
    stopping_ = true;
  }
  queue_changed_.notify_one();
  presenter_.join();
}

void TerminalDisplay::show(const Screen& screen, TimePoint at) {
  {
    std::lock_guard lock(queue_mutex_);
    queue_.push(screen, at);
  }
  queue_changed_.notify_one();
}

void TerminalDisplay::takeBack(TimePoint from) {
  {
    std::lock_guard lock(queue_mutex_);
    queue_.takeBack(from);
  }
  queue_changed_.notify_one();
}

void TerminalDisplay::redraw() {
  std::lock_guard lock(draw_mutex_);
  if (!last_presented_) return;
  renderer_.invalidate();
  writeAll(renderer_.render(*last_presented_, terminal_.rows(), terminal_.columns()));
}

void TerminalDisplay::finish() {
  {
    std::unique_lock lock(queue_mutex_);
    finishing_ = true;
    queue_changed_.notify_one();
    presenter_idle_.wait(lock, [this] { return queue_.empty() && !drawing_; });
  }
  std::lock_guard lock(draw_mutex_);
  if (!last_presented_) return;
  writeAll(renderer_.finish(*last_presented_));
}

// The presenter thread: sleeps until the first frame is due (or, while its
// moment is not yet heard, a short poll), and draws every frame due by then.
void TerminalDisplay::present() {
  std::unique_lock lock(queue_mutex_);
  while (!stopping_) {
    const TimePoint now = std::chrono::steady_clock::now();
    std::vector<Screen> due = finishing_ ? queue_.takeAll() : queue_.takeDue(now);
    if (!due.empty()) {
      drawing_ = true;
      lock.unlock();
      draw(std::move(due));
      lock.lock();
      drawing_ = false;
      continue;
    }
    if (queue_.empty()) presenter_idle_.notify_all();
    if (std::optional<TimePoint> look = queue_.nextLook(now, kUnheardPoll)) {
      queue_changed_.wait_until(lock, *look);
    } else {
      queue_changed_.wait(lock);
    }
  }
}

// Frames due together go out in one write, each rendered in turn so that
// every scroll reaches the terminal's scrollback.
void TerminalDisplay::draw(std::vector<Screen> frames) {
  if (frames.empty()) return;
  std::lock_guard lock(draw_mutex_);
  std::string bytes;
  for (const Screen& frame : frames) {
    bytes += renderer_.render(frame, terminal_.rows(), terminal_.columns());
  }
  last_presented_ = std::move(frames.back());
  writeAll(bytes);
}

// One write(2) as a rule; a terminal that takes less at a time gets the rest.
void TerminalDisplay::writeAll(const std::string& bytes) {
  const char* data = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = write(terminal_.outputFd(), data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the terminal is gone; the keyboard reports it
    data += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace console
