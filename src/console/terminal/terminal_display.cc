#include "console/terminal/terminal_display.h"

#include <unistd.h>

#include <cerrno>

#include "console/terminal/terminal_capabilities.h"

namespace console {

TerminalDisplay::TerminalDisplay(Terminal& terminal)
    : terminal_(terminal), renderer_(TerminalCapabilities::fromTerminfo(terminal.utf8())) {}

TerminalDisplay::~TerminalDisplay() = default;

void TerminalDisplay::show(const Screen& screen, TimePoint /*at*/) {
  std::lock_guard lock(mutex_);
  last_shown_ = screen;
  writeAll(renderer_.render(screen, terminal_.rows(), terminal_.columns()));
}

void TerminalDisplay::redraw() {
  std::lock_guard lock(mutex_);
  if (!last_shown_) return;
  renderer_.invalidate();
  writeAll(renderer_.render(*last_shown_, terminal_.rows(), terminal_.columns()));
}

void TerminalDisplay::finish() {
  std::lock_guard lock(mutex_);
  if (!last_shown_) return;
  writeAll(renderer_.finish(*last_shown_));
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
