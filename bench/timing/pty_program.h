#pragma once

#include <sys/types.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;  // CLOCK_MONOTONIC

/// A program on a pseudo-terminal of our own, 80 by 25: every key written
/// to it and every piece of output read from it is stamped on the monotonic
/// clock as it happens, so that the moment a key reaches the program and the
/// moment a screen change reaches the terminal lie on one clock with the
/// sound's.
class PtyProgram {
 public:
  PtyProgram(const std::vector<std::string>& argv,
             const std::vector<std::pair<std::string, std::string>>& environment);
  ~PtyProgram();
  PtyProgram(const PtyProgram&) = delete;
  PtyProgram& operator=(const PtyProgram&) = delete;

  bool ok() const { return pid_ > 0; }
  /// Writes `keys` at once and returns the moment the write returned.
  Clock::time_point type(std::string_view keys);
  /// Waits until the printable output (escape sequences left out) holds
  /// `text` after the place the last find ended; returns when the piece of
  /// output that completed it was read, and moves the place past it.
  std::optional<Clock::time_point> waitForText(std::string_view text,
                                               std::chrono::milliseconds timeout);
  /// Waits for the program to end; false when it had to be killed.
  bool waitForExit(std::chrono::milliseconds timeout);

 private:
  struct Piece {
    Clock::time_point read_at;
    std::size_t end;  // where it ends in text_
  };
  void read();
  void append(std::string_view bytes);

  pid_t pid_ = -1;
  int master_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::string text_;           // the printable output so far
  std::vector<Piece> pieces_;  // one for each read
  std::size_t found_ = 0;      // where the last find ended
  int escape_ = 0;             // state of the escape sequence being skipped
};

}  // namespace bench
