#include "console/terminal/input/tty_keyboard.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>

#include "console/terminal/process/start_thread.h"

namespace console {

namespace {

// Milliseconds for poll() until `deadline`, rounded up so that the wake-up
// is never early; -1 (no timeout) without one.
int pollTimeout(std::optional<TimePoint> deadline) {
  if (!deadline) return -1;
  auto left = std::chrono::ceil<milliseconds>(*deadline - std::chrono::steady_clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

}  // namespace

TtyKeyboard::TtyKeyboard(int input_fd, const std::string& terminal_name, SignalAnswer answer_signal)
    : QueuedKeyboard(clock_),
      input_fd_(input_fd),
      answer_signal_(std::move(answer_signal)),
      decoder_(terminal_name) {
  stop_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stop_fd_ < 0) {
    throw std::system_error(errno, std::generic_category(), "cannot start the keyboard");
  }
  thread_ = startThread("the keyboard thread", [this] { run(); });
}

TtyKeyboard::~TtyKeyboard() {
  std::uint64_t one = 1;
  (void)!write(stop_fd_, &one, sizeof one);
  thread_.join();
  close(stop_fd_);
}

// The keyboard thread: sleeps in poll() on the terminal, the signal pipe and
// the stop event, with a timeout only while the decoder waits to settle a
// lone Esc or an unfinished sequence.
void TtyKeyboard::run() {
  for (;;) {
    pollfd fds[3] = {
        {stop_fd_, POLLIN, 0}, {signals_.fd(), POLLIN, 0}, {reading_ ? input_fd_ : -1, POLLIN, 0}};
    int ready = poll(fds, 3, pollTimeout(decoder_.deadline()));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents != 0) return;
    if (fds[1].revents & POLLIN) {
      for (int signal_number : signals_.take()) {
        if (answer_signal_(signal_number)) enqueue({{KeyEvent::Kind::kBreak, 0}});
      }
    }
    if (fds[2].revents != 0) readInput();
    enqueue(decoder_.settle(std::chrono::steady_clock::now()));
  }
}

void TtyKeyboard::readInput() {
  char bytes[4096];
  ssize_t n = ::read(input_fd_, bytes, sizeof bytes);
  if (n > 0) {
    enqueue(decoder_.push({bytes, static_cast<std::size_t>(n)}, std::chrono::steady_clock::now()));
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    noteHangUp();
  }
}

void TtyKeyboard::enqueue(const std::vector<KeyEvent>& events) {
  if (!events.empty()) add(events);
}

// The terminal is gone: nothing more will come from it, so the thread stops
// polling it (a hung-up terminal stays readable for ever) and keeps only
// answering signals.
void TtyKeyboard::noteHangUp() {
  reading_ = false;
  enqueue({{KeyEvent::Kind::kHangUp, 0}});
}

}  // namespace console
