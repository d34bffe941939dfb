#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace console {

/// Where a sound server's socket would be, as this process's environment
/// tells (see findSoundServerPlaces).
struct SoundServerPlaces {
  bool runtime_dir_set = false;  // XDG_RUNTIME_DIR, set and not empty
  std::string runtime_dir;
  std::string pulse_server;     // PULSE_SERVER as set, or empty
  std::string pulse_socket;     // the PulseAudio protocol's socket found, or empty
  std::string pipewire_socket;  // PipeWire's own socket found, or empty
};

/// Looks for the sockets the sound servers listen on.
SoundServerPlaces findSoundServerPlaces();

/// False when no sound server can be there to answer: no server's socket
/// is to be seen where its clients look, and PULSE_SERVER, when set, names
/// only local sockets that are not there. A server PULSE_SERVER names over
/// the network may always answer.
bool soundServerMayAnswer(const SoundServerPlaces& places);

/// Why ALSA's "default" device gave no sound, in words for the user: the
/// sound server that could not be reached and what the sound libraries said
/// of it (`library_lines`, as written on standard error while the device
/// opened), or that no sound server was found and why none could be; then
/// the device's own error (`device_error`).
std::string explainNoSoundDevice(const std::string& device_error, const SoundServerPlaces& places,
                                 const std::vector<std::string>& library_lines);

/// The closing notice for a sound output still opening when the program
/// ended, `opening_for` after it started: empty for an opening that may only
/// have been slow.
std::string stillOpeningNotice(std::chrono::steady_clock::duration opening_for);

/// `notice` with a sentence added for an output that did not close within
/// `bound` at the program's end and was left to the process's end.
std::string withOutputLeftOpen(const std::string& notice, std::chrono::milliseconds bound);

}  // namespace console
