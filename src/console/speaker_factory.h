#pragma once

#include <memory>
#include <string>

#include "console/speaker.h"

namespace console {

/// The best sound output that can be opened, with no setting: the sound
/// server or card through ALSA's default device, else the Linux console's
/// own PC speaker, else silence that keeps the rhythm.
struct OpenedSpeaker {
  std::unique_ptr<Speaker> speaker;
  /// For the user after the terminal is given back, e.g. why nothing was
  /// heard; empty when there is nothing to say.
  std::string notice;
};

OpenedSpeaker openSpeaker();

}  // namespace console
