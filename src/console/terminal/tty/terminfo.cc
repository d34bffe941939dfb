#include "console/terminal/tty/terminfo.h"

#include <curses.h>
#include <term.h>

namespace console::terminfo {

namespace {

// tputs() writes through a plain function; this is where it writes to.
thread_local std::string* g_tputs_sink = nullptr;

int appendToSink(int c) {
  g_tputs_sink->push_back(static_cast<char>(c));
  return c;
}

std::string withoutPadding(const char* text) {
  std::string out;
  if (text == nullptr) return out;
  g_tputs_sink = &out;
  tputs(text, 1, appendToSink);
  g_tputs_sink = nullptr;
  return out;
}

}  // namespace

LoadResult load(const std::string& name, int fd) {
  // setupterm() replaces the description loaded before without freeing it.
  TERMINAL* previous = cur_term;
  int status = 0;
  if (setupterm(name.c_str(), fd, &status) != OK) {
    return status == -1 ? LoadResult::kNoDatabase : LoadResult::kUnknownTerminal;
  }
  if (previous != nullptr && previous != cur_term) del_curterm(previous);
  return LoadResult::kLoaded;
}

std::string stringCapability(const char* name) {
  const char* value = tigetstr(name);
  // (char*)-1 is terminfo's answer for a name that is not a string capability.
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the library's own sentinel
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return {};
  return value;
}

int numberCapability(const char* name) {
  int value = tigetnum(name);
  return value >= 0 ? value : -1;
}

bool flagCapability(const char* name) { return tigetflag(name) > 0; }

std::string expand(const std::string& capability) {
  if (capability.empty()) return {};
  return withoutPadding(capability.c_str());
}

std::string expand(const std::string& capability, int p1) {
  if (capability.empty()) return {};
  return withoutPadding(tiparm(capability.c_str(), p1));
}

std::string expand(const std::string& capability, int p1, int p2) {
  if (capability.empty()) return {};
  return withoutPadding(tiparm(capability.c_str(), p1, p2));
}

}  // namespace console::terminfo
