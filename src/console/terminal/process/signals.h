#pragma once

#include <csignal>
#include <vector>

namespace console {

/// The program's answer to signals, installed for as long as an instance
/// lives (one at a time). The signals that the program acts on in the
/// ordinary way (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGWINCH, SIGCONT) are
/// only written to a pipe by their handlers; whoever polls fd() takes them
/// with take() and does the work outside the handler. Crashes (SIGSEGV,
/// SIGBUS, SIGFPE, SIGILL, SIGABRT) run the emergency hooks from the handler
/// and then end the process by the same signal. SIGTSTP is ignored: the
/// program is never stopped with the terminal in raw mode (Ctrl-Z is an
/// ordinary key, so only a signal sent from outside could stop it). A
/// signal ignored when the program started (nohup) stays ignored.
/// Destruction puts the previous handlers back.
class ProcessSignals {
 public:
  ProcessSignals();
  ~ProcessSignals();
  ProcessSignals(const ProcessSignals&) = delete;
  ProcessSignals& operator=(const ProcessSignals&) = delete;

  /// Readable while signals wait to be taken.
  int fd() const { return read_fd_; }
  /// The signals that arrived since the last call, in order; never blocks.
  std::vector<int> take();

 private:
  int read_fd_ = -1;
  int write_fd_ = -1;
};

/// True for the signals that end the program at once (SIGTERM, SIGHUP,
/// SIGQUIT).
bool endsProgram(int signal_number);

/// Ends the process the way `signal_number` would by default, so that the
/// parent sees it, after the emergency hooks have silenced the sound and
/// given the terminal back.
[[noreturn]] void endBySignal(int signal_number);

}  // namespace console
