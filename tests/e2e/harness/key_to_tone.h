#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "e2e/harness/sound_server.h"
#include "e2e/harness/tmux_session.h"
#include "support/tone_demodulator.h"

namespace e2e {

/// Keys typed while the sink was recorded, and how each sounded.
struct KeysHeard {
  /// When each key was sent to the terminal.
  std::vector<std::chrono::steady_clock::time_point> sent;
  /// For each key, the milliseconds from sending it to the first tone heard
  /// after it and before the next key; NaN when none was.
  std::vector<double> key_to_tone_ms;
  /// Every tone the recording holds, in seconds after its start.
  std::vector<HeardTone> tones;
};

/// Types each of `keys` into `session`, `apart` after the one before, while
/// `server`'s sink is recorded (from just before the first key until `apart`
/// after the last). One recording spans the keys: a recording that runs on
/// without a break places its samples in time. Empty when no recording could
/// start.
KeysHeard keysToTones(const SoundServer& server, TmuxSession& session,
                      const std::vector<std::string>& keys, std::chrono::milliseconds apart);

/// Sends `signal_number` to every process of `server` (SIGSTOP and SIGCONT
/// make a stall of the server).
void signalServer(const SoundServer& server, int signal_number);

/// The seconds of sound lost that a closing notice states: the sum of its
/// spans "from A s to B s".
double statedLoss(const std::string& notice);

}  // namespace e2e
