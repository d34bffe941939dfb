/*
 * Runs a program on an 80 by 25 pseudo-terminal and notes when its text arrives, so that a key's
 * time can be set against that of the text it brings. A reader thread started by the constructor
 * strips escape sequences and adds to the text and the timed pieces, which waitForText() searches
 * under the same mutex. Each search goes on from the end of the last match, so waits must be made
 * in the order the text appears.
 */
#include "timing/pty_program.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace bench {

PtyProgram::PtyProgram(const std::vector<std::string>& argv,
                       const std::vector<std::pair<std::string, std::string>>& environment) {
  std::vector<char*> args;
  std::vector<std::string> copy = argv;
  for (std::string& arg : copy) args.push_back(arg.data());
  args.push_back(nullptr);
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  pid_ = forkpty(&master_, nullptr, nullptr, &size);
  if (pid_ == 0) {
    // Set in the child, so the caller's environment stays as it was. TERM and LANG come last and
    // override the given ones.
    for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
    setenv("TERM", "xterm-256color", 1);
    setenv("LANG", "C.UTF-8", 1);
    execvp(args[0], args.data());
    _exit(127);
  }
  if (pid_ > 0) reader_ = std::thread([this] { read(); });
}

// A program still running is killed and reaped, which closes its side of the terminal and lets the
// reader's read fail. The reader is joined before the descriptor is closed, as it uses it until
// then.
PtyProgram::~PtyProgram() {
  if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (reader_.joinable()) reader_.join();
  if (master_ >= 0) close(master_);
}

Clock::time_point PtyProgram::type(std::string_view keys) {
  const ssize_t written = write(master_, keys.data(), keys.size());
  const auto at = Clock::now();
  (void)written;
  return at;
}

// Reads until the terminal closes, stamping each read.
void PtyProgram::read() {
  char buffer[65536];
  while (true) {
    pollfd ready{master_, POLLIN, 0};
    if (poll(&ready, 1, 200) == 0) continue;
    const ssize_t got = ::read(master_, buffer, sizeof buffer);
    // Stamped before the lock is taken, so that waiting for a search does not delay it.
    const auto at = Clock::now();
    if (got <= 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    append({buffer, static_cast<std::size_t>(got)});
    pieces_.push_back({at, text_.size()});
  }
}

// Keeps the printable bytes; skips ESC with one following byte, and CSI
// sequences up to their final byte.
void PtyProgram::append(std::string_view bytes) {
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (escape_ == 1) {
      // escape_ is a member because a sequence can be split between two reads: 1 is after ESC, 2
      // inside CSI, 3 before the one byte that follows a parenthesis.
      escape_ = byte == '[' ? 2 : (byte == '(' || byte == ')') ? 3 : 0;
    } else if (escape_ == 2) {
      if (byte >= 0x40 && byte <= 0x7e) escape_ = 0;
    } else if (escape_ == 3) {
      escape_ = 0;
    } else if (byte == 0x1b) {
      escape_ = 1;
    } else if (byte >= 0x20) {
      // Bytes of UTF-8 pass, line breaks do not, so text on two lines is joined.
      text_ += c;
    }
  }
}

std::optional<Clock::time_point> PtyProgram::waitForText(std::string_view text,
                                                         std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      const std::size_t at = text_.find(text, found_);
      if (at != std::string::npos) {
        found_ = at + text.size();
        // The first piece that reaches the match's end completed it. With pieces ending at 2 and
        // 5, a match ending at 3 has the second's time.
        for (const Piece& piece : pieces_)
          if (piece.end >= found_) return piece.read_at;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return std::nullopt;
}

bool PtyProgram::waitForExit(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      // Already reaped, so the destructor must not signal or wait for this pid again.
      pid_ = -1;
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace bench
