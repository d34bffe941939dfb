/*
 * Runs a shell command inside a detached tmux server of its own and lets a test type to it and
 * read what it shows. The constructor writes a script into a fresh temporary folder and starts
 * tmux on it; later calls go through tmux(), which addresses that server by its socket. Screen,
 * cursor and terminal state are queried live, while exit status and captured standard error come
 * back through files the script leaves in the folder. The wait functions all rest on waitFor(),
 * which repeats such queries until one satisfies the caller.
 */
#include "e2e/harness/tmux_session.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "e2e/harness/run_command.h"
#include "support/expected_screens/expected_screens.h"

namespace e2e {

namespace {

// One fixed name is enough, since each session has a server and socket to itself.
constexpr const char* kSessionName = "t";

// A file that can't be opened yields an empty string, which exitStatus() relies on while the
// command still runs.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // For a line of blanks only, find_last_not_of gives npos, and npos + 1 wraps to 0, so the
    // whole line is erased.
    line.erase(line.find_last_not_of(' ') + 1);
    lines.push_back(line);
  }
  return lines;
}

// Names in `unset` count too, so paneScript() exports no default for a variable the caller wants
// gone.
bool hasVariable(const SessionOptions& options, const std::string& name) {
  for (const auto& [variable, value] : options.environment) {
    if (variable == name) return true;
  }
  for (const std::string& variable : options.unset) {
    if (variable == name) return true;
  }
  return false;
}

// The script the pane runs: the environment, the command, its exit status
// into a file, then a long sleep that keeps the pane (and its screen) alive.
std::string paneScript(const SessionOptions& options, const std::string& folder,
                       const std::string& socket) {
  // A shell variable, not exported: the command may name files in the folder.
  std::string script = "E2E_FOLDER=" + shellQuote(folder) + "\n";
  // Should the test process die before its destructor runs, the server goes
  // with it a second later instead of lingering.
  script += "(while kill -0 " + std::to_string(getpid()) +
            " 2>/dev/null; do sleep 1; done; tmux -S " + shellQuote(socket) +
            " kill-server) </dev/null >/dev/null 2>&1 &\n";
  if (!hasVariable(options, "TERM")) script += "export TERM=tmux-256color\n";
  if (!hasVariable(options, "LANG")) script += "export LANG=C.UTF-8\n";
  // LC_ALL and LC_CTYPE would override LANG. This comes before the caller's exports, so a locale
  // variable set in `environment` survives.
  script += "unset LC_ALL LC_CTYPE LC_MESSAGES\n";
  for (const auto& [variable, value] : options.environment) {
    script += "export " + variable + "=" + shellQuote(value) + "\n";
  }
  // Comes after the exports, so a name both set and unset ends up unset.
  for (const std::string& variable : options.unset) script += "unset " + variable + "\n";
  std::string command = options.command.empty() ? shellQuote(keywarblerBinary()) : options.command;
  // A subshell, so that an `exit` in the command still leaves the pane open.
  script += "(\n" + command + "\n)";
  if (options.capture_stderr) script += " 2>" + shellQuote(folder + "/stderr");
  script += "\n";
  // Must directly follow the subshell, as `$?` holds only the last command's status. Writing to
  // status.tmp and renaming it means a poll never finds a status file that exists but is still
  // empty.
  script += "echo $? >" + shellQuote(folder + "/status.tmp") + "\n";
  script +=
      "mv " + shellQuote(folder + "/status.tmp") + " " + shellQuote(folder + "/status") + "\n";
  script += "exec sleep 100000\n";
  return script;
}

}  // namespace

const std::string& titlePrompt() { return expected_screens::titlePrompt(); }

bool modeSet(const std::string& stty, const std::string& mode) {
  std::istringstream words(stty);
  for (std::string word; words >> word;) {
    // Matching whole words also lets a caller pass "-icanon" to ask whether a mode is off.
    if (word == mode) return true;
  }
  return false;
}

std::string keywarblerBinary() {
  // A variable that is set but empty counts as not set.
  if (const char* named = std::getenv("KEYWARBLER_BINARY"); named && *named) return named;
#ifdef KEYWARBLER_BINARY
  return KEYWARBLER_BINARY;
#else
  return "keywarbler";
#endif
}

bool binaryIsSanitized() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;
#else
  const char* sanitized = std::getenv("KEYWARBLER_SANITIZED");
  return sanitized && std::string_view(sanitized) == "1";
#endif
}

TmuxSession::TmuxSession(SessionOptions options) {
  // mkdtemp replaces the X's in place, so this must be a writable array.
  char pattern[] = "/tmp/keywarbler-e2e-XXXXXX";
  if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  folder_ = pattern;
  socket_ = folder_ + "/sock";
  // The temporary stream closes at the end of this statement, so the script is fully written
  // before tmux runs it.
  std::ofstream(folder_ + "/run.sh") << paneScript(options, folder_, socket_);

  tmux({"new-session", "-d", "-s", kSessionName, "-x", std::to_string(options.columns), "-y",
        std::to_string(options.rows), "sh " + shellQuote(folder_ + "/run.sh")});
  tmux({"set-option", "-t", kSessionName, "status", "off"});
  // Keep the window at the size asked for whatever clients come and go.
  tmux({"set-option", "-t", kSessionName, "window-size", "manual"});
}

TmuxSession::~TmuxSession() {
  // The server goes first, since its socket and the files the command may still write are in the
  // folder. The error_code overload then reports a failed removal without throwing from the
  // destructor.
  tmux({"kill-server"});
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

std::string TmuxSession::tmux(std::vector<std::string> arguments) {
  // tmux takes a trailing ';' as the end of a command unless it is escaped.
  for (std::string& argument : arguments) {
    // "a;" becomes "a\;", which tmux types as "a;".
    if (!argument.empty() && argument.back() == ';') argument.insert(argument.size() - 1, "\\");
  }
  arguments.insert(arguments.begin(), {"tmux", "-u", "-S", socket_, "-f", "/dev/null"});
  return runCommand(arguments).out;
}

void TmuxSession::sendText(const std::string& text) {
  // With -l, "Enter" is typed as five letters instead of pressing the key.
  tmux({"send-keys", "-t", kSessionName, "-l", text});
}

void TmuxSession::sendKeys(const std::vector<std::string>& keys) {
  std::vector<std::string> arguments = {"send-keys", "-t", kSessionName};
  arguments.insert(arguments.end(), keys.begin(), keys.end());
  tmux(arguments);
}

void TmuxSession::sendBytes(const std::vector<unsigned char>& bytes) {
  std::vector<std::string> arguments = {"send-keys", "-t", kSessionName, "-H"};
  for (unsigned char byte : bytes) {
    // Two hex digits and the terminating null: 0x1c becomes "1c".
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", byte);
    arguments.push_back(hex);
  }
  tmux(arguments);
}

void TmuxSession::resize(int columns, int rows) {
  tmux({"resize-window", "-t", kSessionName, "-x", std::to_string(columns), "-y",
        std::to_string(rows)});
}

std::vector<std::string> TmuxSession::screenLines() {
  return splitLines(tmux({"capture-pane", "-p", "-t", kSessionName}));
}

std::string TmuxSession::screenText() {
  std::string text;
  for (const std::string& line : screenLines()) text += line + "\n";
  return text;
}

std::vector<std::string> TmuxSession::historyLines() {
  // With no history tmux would capture the first visible line instead.
  int size =
      std::atoi(tmux({"display-message", "-p", "-t", kSessionName, "#{history_size}"}).c_str());
  if (size == 0) return {};
  return splitLines(tmux({"capture-pane", "-p", "-t", kSessionName, "-S", "-", "-E", "-1"}));
}

PaneGrid TmuxSession::screenGrid() {
  // -e keeps the colour sequences and -N the trailing spaces, which may carry a background colour.
  return PaneGrid::parse(tmux({"capture-pane", "-p", "-e", "-N", "-t", kSessionName}));
}

CursorState TmuxSession::cursor() {
  std::istringstream in(tmux({"display-message", "-p", "-t", kSessionName,
                              "#{cursor_x} #{cursor_y} #{cursor_flag} #{alternate_on}"}));
  CursorState state;
  int visible = 0;
  int alternate = 0;
  in >> state.column >> state.row >> visible >> alternate;
  state.visible = visible != 0;
  state.alternate_screen = alternate != 0;
  return state;
}

std::string TmuxSession::paneTty() {
  std::string tty = tmux({"display-message", "-p", "-t", kSessionName, "#{pane_tty}"});
  // The newline tmux prints would otherwise become part of the device path given to stty.
  tty.erase(tty.find_last_not_of("\n") + 1);
  return tty;
}

std::string TmuxSession::sttySettings() { return runCommand({"stty", "-F", paneTty(), "-a"}).out; }

std::optional<int> TmuxSession::exitStatus() {
  std::string status = readFile(folder_ + "/status");
  if (status.empty()) return std::nullopt;
  return std::atoi(status.c_str());
}

std::string TmuxSession::stderrText() { return readFile(folder_ + "/stderr"); }

bool TmuxSession::waitFor(const std::function<bool()>& condition,
                          std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Checked before the deadline, so even a zero timeout tests the condition once. The defaults
    // allow roughly 750 polls at most (15000 ms / 20 ms).
    if (condition()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
}

bool TmuxSession::waitForText(const std::string& text, std::chrono::milliseconds timeout) {
  // Each poll captures the screen afresh. Text that wraps at the pane's edge is split by a newline
  // and won't match.
  return waitFor([&] { return screenText().find(text) != std::string::npos; }, timeout);
}

bool TmuxSession::waitForTitle(std::chrono::milliseconds timeout) {
  return waitForText(titlePrompt(), timeout);
}

bool TmuxSession::waitForExit(std::chrono::milliseconds timeout) {
  // Watches for the status file, because the pane itself stays alive in `sleep` after the command
  // ends.
  return waitFor([&] { return exitStatus().has_value(); }, timeout);
}

}  // namespace e2e
