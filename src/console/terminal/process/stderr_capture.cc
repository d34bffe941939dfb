/*
 * Swaps descriptor 2 for a file in memory and keeps a duplicate of the original in g_saved_fd,
 * which the capture, the readers and the emergency hook share; -1 means that nothing is captured.
 * A caller takes stderrMark() before an operation and passes it to stderrLinesSince() afterwards.
 * Both work through descriptor 2, so they must run before release().
 */
#include "console/terminal/process/stderr_capture.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>

#include "console/terminal/process/emergency.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#include <sanitizer/common_interface_defs.h>
#define KEYWARBLER_SANITIZED 1
#endif

namespace console {

namespace {

constexpr int kStderrFd = STDERR_FILENO;
// Read back at most this much, the end of what was written.
constexpr std::size_t kMostReadBack = 8192;

// The real standard error while it is captured, else -1.
std::atomic<int> g_saved_fd{-1};

void reportSanitizerFindingsTo([[maybe_unused]] int fd) {
#ifdef KEYWARBLER_SANITIZED
  __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(fd)));
#endif
}

// Async-signal-safe: the crash and signal paths run it from a handler. The
// saved descriptor stays open, to be closed by release() or the process's end.
void emergencyGiveBack() {
  const int saved_errno = errno;
  const int saved = g_saved_fd.load();
  if (saved >= 0) dup2(saved, kStderrFd);
  errno = saved_errno;
}

}  // namespace

StderrCapture::StderrCapture() {
  // A static initialiser runs once, so later instances don't use up further emergency hook slots.
  static const bool hook_added = [] {
    addEmergencyHook(emergencyGiveBack);
    return true;
  }();
  (void)hook_added;
  const int saved = fcntl(kStderrFd, F_DUPFD_CLOEXEC, 3);
  if (saved < 0) return;
  const int file = memfd_create("keywarbler-stderr", MFD_CLOEXEC);
  if (file < 0 || dup2(file, kStderrFd) < 0) {
    if (file >= 0) close(file);
    close(saved);
    return;
  }
  close(file);
  reportSanitizerFindingsTo(saved);
  g_saved_fd.store(saved);
}

StderrCapture::~StderrCapture() { release(); }

void StderrCapture::release() {
  // The exchange hands the descriptor to one caller alone: a repeated release(), or the destructor
  // after it, returns early instead of closing it twice.
  const int saved = g_saved_fd.exchange(-1);
  if (saved < 0) return;
  dup2(saved, kStderrFd);
  close(saved);
  reportSanitizerFindingsTo(kStderrFd);
}

bool stderrCaptured() { return g_saved_fd.load() >= 0; }

std::size_t stderrMark() {
  if (g_saved_fd.load() < 0) return 0;
  const off_t end = lseek(kStderrFd, 0, SEEK_CUR);
  return end < 0 ? 0 : static_cast<std::size_t>(end);
}

std::vector<std::string> stderrLinesSince(std::size_t mark) {
  std::vector<std::string> lines;
  const std::size_t end = stderrMark();
  if (end <= mark) return lines;
  // With mark 100 and end 10000, reading starts at 1808, perhaps in the middle of a line; with
  // mark 9000 it starts at 9000. The inner min keeps the subtraction from wrapping when end is
  // below 8192.
  const std::size_t from = std::max(mark, end - std::min(end, kMostReadBack));
  std::string text(end - from, '\0');
  // Unlike read(), pread() leaves the file offset alone; stderrMark() and the next write depend on
  // it.
  const ssize_t got = pread(kStderrFd, text.data(), text.size(), static_cast<off_t>(from));
  if (got <= 0) return lines;
  text.resize(static_cast<std::size_t>(got));
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t stop = text.find('\n', start);
    if (stop == std::string::npos) stop = text.size();
    if (stop > start) lines.push_back(text.substr(start, stop - start));
    start = stop + 1;
  }
  return lines;
}

}  // namespace console
