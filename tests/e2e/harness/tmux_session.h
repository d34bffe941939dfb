#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "e2e/harness/pane_grid.h"

namespace e2e {

/// The title's prompt ("Press any key to continue", from the expected
/// screens): on the screen, the program is up and waits for its first key.
const std::string& titlePrompt();

/// Whether `stty -a` output shows `mode` set (a word of its own, not "-mode").
bool modeSet(const std::string& stty, const std::string& mode);

/// The real keywarbler binary under test: the one built beside the tests,
/// or the one the environment's KEYWARBLER_BINARY names (a sanitized build's).
std::string keywarblerBinary();
/// True when the binary under test was built with a sanitizer: this build's,
/// or one named by KEYWARBLER_BINARY with KEYWARBLER_SANITIZED=1 set.
bool binaryIsSanitized();

/// What to run in the pane and how.
struct SessionOptions {
  /// A /bin/sh command line; by default the keywarbler binary. Redirections
  /// and pipes are allowed ("echo x | " + shellQuote(keywarblerBinary())).
  /// The shell variable E2E_FOLDER names the session's folder (not exported).
  std::string command = "";
  int columns = 80;
  int rows = 25;
  /// Variables set for the command, e.g. {"TERM", "screen"}. TERM is
  /// tmux-256color and LANG C.UTF-8 unless set here.
  std::vector<std::pair<std::string, std::string>> environment{};
  /// Variables removed from the command's environment, e.g. "TERM".
  std::vector<std::string> unset{};
  /// Send the command's standard error to a file (read with stderrText())
  /// instead of the pane.
  bool capture_stderr = false;
};

/// Where the pane's cursor is and whether it shows.
struct CursorState {
  int column = 0;
  int row = 0;
  bool visible = false;
  bool alternate_screen = false;
};

/// A command running in a pane of a private tmux server (its own socket in a
/// temporary folder, no configuration file, no status line). The pane stays
/// open after the command ends so that its last screen can be read; the
/// command's exit status is recorded. The destructor kills the server and
/// removes the folder; should the test process die first, the server ends
/// itself within a second.
///
///   TmuxSession session({.environment = {{"TERM", "screen"}}});
///   ASSERT_TRUE(session.waitForTitle()) << session.screenText();
///   session.sendKeys({"Escape"});
///   ASSERT_TRUE(session.waitForExit());
///   EXPECT_EQ(session.exitStatus(), 0);
class TmuxSession {
 public:
  static constexpr std::chrono::milliseconds kPollInterval{20};
  static constexpr std::chrono::milliseconds kDefaultTimeout{15000};

  explicit TmuxSession(SessionOptions options = {});
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  /// Types `text` as it stands (send-keys -l).
  void sendText(const std::string& text);
  /// Presses named keys: "Escape", "Enter", "Tab", "Space", "Up", "F1",
  /// "M-z" (Alt+Z), "C-c" and so on (tmux key names).
  void sendKeys(const std::vector<std::string>& keys);
  /// Sends exact bytes, e.g. {0x1c} for Ctrl-\.
  void sendBytes(const std::vector<unsigned char>& bytes);
  /// Resizes the window (and so the pane) to `columns` by `rows`.
  void resize(int columns, int rows);

  /// The visible screen as plain text lines, trailing blanks removed.
  std::vector<std::string> screenLines();
  /// The same lines joined with '\n', handy in failure messages.
  std::string screenText();
  /// The scrollback above the visible screen, oldest first.
  std::vector<std::string> historyLines();
  /// The visible screen with colours and attributes.
  PaneGrid screenGrid();
  CursorState cursor();
  /// The pane's terminal device, e.g. /dev/pts/3.
  std::string paneTty();
  /// `stty -F <pane tty> -a`: the terminal's modes as they are now.
  std::string sttySettings();

  /// The command's exit status once it has ended.
  std::optional<int> exitStatus();
  /// What the command wrote to standard error (with capture_stderr).
  std::string stderrText();

  /// Polls `condition` every kPollInterval until it holds or `timeout`
  /// passes; returns whether it held.
  bool waitFor(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = kDefaultTimeout);
  /// Waits until some visible line contains `text`.
  bool waitForText(const std::string& text, std::chrono::milliseconds timeout = kDefaultTimeout);
  /// Waits until the title's prompt shows (see titlePrompt()).
  bool waitForTitle(std::chrono::milliseconds timeout = kDefaultTimeout);
  /// Waits until the command has ended.
  bool waitForExit(std::chrono::milliseconds timeout = kDefaultTimeout);

  /// The session's private temporary folder (removed with the session), for
  /// files a command writes.
  const std::string& folder() const { return folder_; }

  /// Runs a tmux command on this server and returns its standard output.
  std::string tmux(std::vector<std::string> arguments);

 private:
  std::string folder_;
  std::string socket_;
};

}  // namespace e2e
