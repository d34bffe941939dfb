#include "console/terminal/sound/sound_notice.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace console {

namespace {

// An opening that lasts longer than this is more than slow.
constexpr auto kOpeningTooLong = std::chrono::seconds(2);
// What the libraries said is told in so many lines at most, the last ones.
constexpr std::size_t kMostLibraryLines = 3;

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? "" : value;
}

std::string socketAt(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode) ? path : "";
}

constexpr const char* kAlsaPrefix = "ALSA lib ";

bool fromAlsa(const std::string& line) { return line.rfind(kAlsaPrefix, 0) == 0; }

// ALSA prefixes its messages with where in its source they come from,
// "ALSA lib pulse.c:242:(pulse_connect) ", which says nothing to the user.
std::string withoutSourcePlace(const std::string& line) {
  if (!fromAlsa(line)) return line;
  const std::size_t end = line.find(") ");
  return end == std::string::npos ? line : line.substr(end + 2);
}

// What the libraries said of the server: the server's own client library's
// lines when it wrote any (ALSA's then only tell what followed from them),
// else ALSA's; each once, the last few, joined.
std::string saidByLibraries(const std::vector<std::string>& lines) {
  const bool client_library_spoke = std::any_of(
      lines.begin(), lines.end(), [](const std::string& line) { return !fromAlsa(line); });
  std::vector<std::string> distinct;
  for (const std::string& raw : lines) {
    if (client_library_spoke && fromAlsa(raw)) continue;
    const std::string line = withoutSourcePlace(raw);
    if (line.empty()) continue;
    distinct.erase(std::remove(distinct.begin(), distinct.end(), line), distinct.end());
    distinct.push_back(line);
  }
  if (distinct.size() > kMostLibraryLines) {
    distinct.erase(distinct.begin(), distinct.end() - kMostLibraryLines);
  }
  std::string joined;
  for (const std::string& line : distinct) joined += (joined.empty() ? "" : "; ") + line;
  return joined;
}

}  // namespace

SoundServerPlaces findSoundServerPlaces() {
  SoundServerPlaces places;
  places.runtime_dir = environment("XDG_RUNTIME_DIR");
  places.runtime_dir_set = !places.runtime_dir.empty();
  places.pulse_server = environment("PULSE_SERVER");
  if (!places.runtime_dir.empty())
    places.pulse_socket = socketAt(places.runtime_dir + "/pulse/native");
  std::string pipewire_dir = environment("PIPEWIRE_RUNTIME_DIR");
  if (pipewire_dir.empty()) pipewire_dir = places.runtime_dir;
  std::string remote = environment("PIPEWIRE_REMOTE");
  if (remote.empty()) remote = "pipewire-0";
  if (!pipewire_dir.empty()) places.pipewire_socket = socketAt(pipewire_dir + "/" + remote);
  return places;
}

bool soundServerMayAnswer(const SoundServerPlaces& places) {
  if (!places.pulse_socket.empty() || !places.pipewire_socket.empty()) return true;
  // A list of servers, each perhaps behind "{machine id}": "unix:PATH" or
  // a bare PATH is a local socket; anything else is elsewhere.
  std::istringstream servers(places.pulse_server);
  for (std::string server; servers >> server;) {
    if (server.front() == '{') server.erase(0, std::min(server.size(), server.find('}') + 1));
    if (server.rfind("unix:", 0) == 0) server.erase(0, 5);
    if (server.empty()) continue;
    if (server.front() != '/' || !socketAt(server).empty()) return true;
  }
  return false;
}

std::string explainNoSoundDevice(const std::string& device_error, const SoundServerPlaces& places,
                                 const std::vector<std::string>& library_lines) {
  std::string server;
  if (!places.pulse_server.empty()) {
    server = "the sound server " + places.pulse_server + " (PULSE_SERVER)";
  } else if (!places.pulse_socket.empty()) {
    server = "the sound server at " + places.pulse_socket;
  } else if (!places.pipewire_socket.empty()) {
    server = "the PipeWire server at " + places.pipewire_socket;
  }
  // With no server to reach, ALSA's complaints only retell the device's error.
  if (server.empty()) {
    return (places.runtime_dir_set
                ? "no sound server found in " + places.runtime_dir
                : std::string("no sound server found: XDG_RUNTIME_DIR, where their sockets are, "
                              "is not set (as under su)")) +
           "; " + device_error;
  }
  std::string text = server + " could not be reached";
  if (places.pulse_server.empty() && places.pulse_socket.empty()) text += " through ALSA";
  const std::string said = saidByLibraries(library_lines);
  if (!said.empty()) text += " (" + said + ")";
  return text + "; " + device_error;
}

std::string stillOpeningNotice(std::chrono::steady_clock::duration opening_for) {
  if (opening_for < kOpeningTooLong) return "";
  char text[160];
  std::snprintf(text, sizeof text,
                "no sound: the sound server did not answer; the sound output was still opening "
                "when the program ended, %.1f s after the start.",
                std::chrono::duration<double>(opening_for).count());
  return text;
}

std::string withOutputLeftOpen(const std::string& notice, std::chrono::milliseconds bound) {
  char text[160];
  std::snprintf(text, sizeof text,
                "%she sound output did not close within %.1f s, so the program ended without "
                "waiting for it.",
                notice.empty() ? "t" : "T", std::chrono::duration<double>(bound).count());
  return notice.empty() ? text : notice + " " + text;
}

}  // namespace console
