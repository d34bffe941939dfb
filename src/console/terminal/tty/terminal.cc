/*
 * Puts the terminal on standard input and output into raw mode and back. The constructor checks
 * both descriptors, loads terminfo, saves the modes and the restore bytes in g_saved, registers
 * the emergency hook, and only then changes the modes and arms g_saved. The destructor, through
 * restore(), and the hook both end in giveBack(), where the armed flag lets just one of them act.
 * Size queries ask the kernel first and fall back to terminfo.
 */
#include "console/terminal/tty/terminal.h"

#include <langinfo.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "console/terminal/process/emergency.h"
#include "console/terminal/tty/terminal_capabilities.h"
#include "console/terminal/tty/terminfo.h"

namespace console {

namespace {

constexpr int kInputFd = STDIN_FILENO;
constexpr int kOutputFd = STDOUT_FILENO;

// What giving the terminal back takes, fixed before the emergency hook can
// run, so that the hook only calls write(2) and tcsetattr(3).
struct SavedTerminal {
  termios modes{};
  char restore_bytes[256] = {};
  size_t restore_length = 0;
  std::atomic<bool> armed{false};
};
// Global because the emergency hook takes no argument; it holds one set of modes, so it serves one
// live Terminal at a time.
SavedTerminal g_saved;

void writeAll(int fd, const char* bytes, size_t length) {
  while (length > 0) {
    ssize_t n = write(fd, bytes, length);
    if (n < 0 && errno == EINTR) continue;
    // Any other error, or no progress, drops the rest rather than looping forever.
    if (n <= 0) return;
    bytes += n;
    length -= static_cast<size_t>(n);
  }
}

void giveBack(int when) {
  // The exchange tests and clears the flag in one step, so a hook that interrupts restore() after
  // this point does nothing, and a second call returns here.
  if (!g_saved.armed.exchange(false)) return;
  writeAll(kOutputFd, g_saved.restore_bytes, g_saved.restore_length);
  tcsetattr(kInputFd, when, &g_saved.modes);
}

// Async-signal-safe: the crash and signal paths run it from a handler.
void emergencyRestore() {
  // The interrupted code may be about to read errno, which write() and tcsetattr() can change.
  int saved_errno = errno;
  giveBack(TCSANOW);
  errno = saved_errno;
}

void setLocaleOnce() {
  static const bool done = [] {
    std::setlocale(LC_ALL, "");
    return true;
  }();
  (void)done;
}

bool localeIsUtf8() {
  // Answers for the locale set by setLocaleOnce(), which must therefore run first; until then the
  // program is in the "C" locale.
  std::string_view codeset = nl_langinfo(CODESET);
  return codeset == "UTF-8" || codeset == "utf8";
}

// Loads TERM's terminfo description, or says why this terminal will not do.
std::string loadTerminfo() {
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') {
    throw TerminalError(
        "TERM is not set; it must name the type of this terminal (for example xterm-256color)");
  }
  std::string name = term;
  terminfo::LoadResult loaded = terminfo::load(name, kOutputFd);
  if (loaded == terminfo::LoadResult::kNoDatabase) {
    throw TerminalError("no terminfo database found for terminal type '" + name + "'");
  }
  if (loaded == terminfo::LoadResult::kUnknownTerminal) {
    throw TerminalError("terminal type '" + name +
                        "' is not known (no terminfo entry); set TERM to the type of this "
                        "terminal");
  }
  // Hardcopy and generic types are refused even when they have an entry, as is one without cursor
  // addressing.
  if (terminfo::flagCapability("hc") || terminfo::flagCapability("gn") ||
      terminfo::stringCapability("cup").empty()) {
    throw TerminalError("terminal type '" + name +
                        "' cannot move the cursor; keywarbler needs a full-screen terminal");
  }
  return name;
}

// No echo, no line editing, no signal or flow-control keys, no CR to NL
// translation, 8-bit input; output processing is left as it was.
termios rawModes(termios modes) {
  modes.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                          ICRNL | IXON | IXOFF | INPCK);
  modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  modes.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  modes.c_cflag |= CS8;
  // With VMIN 1 and VTIME 0, a blocking read waits for the first byte without a timeout and
  // returns as soon as one is there.
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  return modes;
}

// Expands the strings ahead of time, since terminfo lookups and std::string allocation are not
// async-signal-safe. The false passed for UTF-8 affects none of the three strings used.
void prepareRestoreBytes() {
  TerminalCapabilities capabilities = TerminalCapabilities::fromTerminfo(false);
  std::string bytes = terminfo::expand(capabilities.exit_attributes) +
                      terminfo::expand(capabilities.cursor_normal) +
                      terminfo::expand(capabilities.keypad_local);
  // At most 256 bytes are kept: a 40-byte sequence is stored whole.
  g_saved.restore_length = std::min(bytes.size(), sizeof g_saved.restore_bytes);
  std::memcpy(g_saved.restore_bytes, bytes.data(), g_saved.restore_length);
}

}  // namespace

Terminal::Terminal() {
  setLocaleOnce();
  if (!isatty(kInputFd)) {
    throw TerminalError("standard input is not a terminal; run keywarbler in a terminal");
  }
  if (!isatty(kOutputFd)) {
    throw TerminalError("standard output is not a terminal; run keywarbler in a terminal");
  }
  name_ = loadTerminfo();
  utf8_ = localeIsUtf8();

  termios modes{};
  if (tcgetattr(kInputFd, &modes) != 0) {
    throw TerminalError(std::string("cannot read the terminal's modes: ") + std::strerror(errno));
  }
  g_saved.modes = modes;
  prepareRestoreBytes();
  static const bool hook_added = [] {
    addEmergencyHook(emergencyRestore);
    return true;
  }();
  (void)hook_added;

  termios raw = rawModes(modes);
  // TCSANOW keeps the keys typed before the program started.
  if (tcsetattr(kInputFd, TCSANOW, &raw) != 0) {
    throw TerminalError(std::string("cannot set the terminal's modes: ") + std::strerror(errno));
  }
  // Armed only once raw mode is set, so after a constructor that threw, giveBack() has nothing to
  // undo.
  g_saved.armed = true;
}

Terminal::~Terminal() { restore(); }

int Terminal::inputFd() const { return kInputFd; }

int Terminal::outputFd() const { return kOutputFd; }

int Terminal::rows() const {
  winsize size{};
  // A terminal may report 0 rows when its size is unknown; then terminfo's number counts, and if
  // that is absent (-1), 24.
  if (ioctl(kOutputFd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0) return size.ws_row;
  int lines = terminfo::numberCapability("lines");
  return lines > 0 ? lines : 24;
}

int Terminal::columns() const {
  winsize size{};
  if (ioctl(kOutputFd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  int cols = terminfo::numberCapability("cols");
  return cols > 0 ? cols : 80;
}

const std::string& Terminal::name() const { return name_; }

void Terminal::restore() {
  if (restored_) return;
  restored_ = true;
  // Drain first, so that everything drawn in raw mode is out before the
  // modes change back.
  giveBack(TCSADRAIN);
}

}  // namespace console
