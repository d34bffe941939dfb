#include "console/terminal/process/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "console/terminal/process/emergency.h"

namespace console {

namespace {

constexpr int kRoutedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGWINCH, SIGCONT};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kIgnoredSignals[] = {SIGTSTP};

constexpr int kRouted = std::size(kRoutedSignals);
constexpr int kCrash = std::size(kCrashSignals);
constexpr int kIgnored = std::size(kIgnoredSignals);

// What the handlers reach; set while a ProcessSignals lives.
std::atomic<int> g_write_fd{-1};
struct sigaction g_previous[kRouted + kCrash + kIgnored];

// Room for the crash handler to run when the stack itself overflowed.
alignas(16) char g_alternate_stack[64 * 1024];

void routeToPipe(int signal_number) {
  int saved_errno = errno;
  int fd = g_write_fd.load();
  unsigned char byte = static_cast<unsigned char>(signal_number);
  if (fd >= 0) (void)!write(fd, &byte, 1);
  errno = saved_errno;
}

// Runs once (SA_RESETHAND): the default action is back in place, and the
// signal raised again (SA_NODEFER lets it through at once) ends the process.
void onCrash(int signal_number) {
  runEmergencyHooks();
  raise(signal_number);
}

void install(int signal_number, void (*handler)(int), int flags, struct sigaction* previous) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, previous);
}

void useAlternateStack() {
  stack_t stack{};
  stack.ss_sp = g_alternate_stack;
  stack.ss_size = sizeof g_alternate_stack;
  sigaltstack(&stack, nullptr);
}

}  // namespace

ProcessSignals::ProcessSignals() {
  assert(g_write_fd.load() < 0 && "one ProcessSignals at a time");
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    throw std::system_error(errno, std::generic_category(), "cannot set up the signal pipe");
  }
  read_fd_ = fds[0];
  write_fd_ = fds[1];
  g_write_fd.store(write_fd_);

  useAlternateStack();
  int slot = 0;
  for (int s : kRoutedSignals) {
    install(s, routeToPipe, SA_RESTART, &g_previous[slot]);
    // A signal that the program was started with ignored (nohup, a shell's
    // background job) stays ignored.
    if (g_previous[slot].sa_handler == SIG_IGN) sigaction(s, &g_previous[slot], nullptr);
    ++slot;
  }
  for (int s : kCrashSignals) {
    install(s, onCrash, SA_RESETHAND | SA_NODEFER | SA_ONSTACK, &g_previous[slot++]);
  }
  for (int s : kIgnoredSignals) install(s, SIG_IGN, 0, &g_previous[slot++]);
}

ProcessSignals::~ProcessSignals() {
  int slot = 0;
  for (int s : kRoutedSignals) sigaction(s, &g_previous[slot++], nullptr);
  for (int s : kCrashSignals) sigaction(s, &g_previous[slot++], nullptr);
  for (int s : kIgnoredSignals) sigaction(s, &g_previous[slot++], nullptr);
  g_write_fd.store(-1);
  close(write_fd_);
  close(read_fd_);
}

std::vector<int> ProcessSignals::take() {
  std::vector<int> signals;
  unsigned char bytes[64];
  for (;;) {
    ssize_t n = read(read_fd_, bytes, sizeof bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) signals.push_back(bytes[i]);
  }
  return signals;
}

bool endsProgram(int signal_number) {
  return signal_number == SIGTERM || signal_number == SIGHUP || signal_number == SIGQUIT;
}

void endBySignal(int signal_number) {
  runEmergencyHooks();
  signal(signal_number, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal_number);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal_number);
  // Only a signal whose default is to be ignored gets here.
  _exit(128 + signal_number);
}

}  // namespace console
