#pragma once

#include <functional>
#include <memory>
#include <string>

#include "console/terminal/sound/server_stream.h"

namespace console {

/// Opens a playback stream on the PulseAudio server a client finds by
/// itself (PULSE_SERVER, else the socket in the runtime folder), which may
/// be PulseAudio or pipewire-pulse, and never starts one. The stream renders
/// from `source` in the server's write requests, on a main loop thread of
/// its own. Null, with the reason in words in `why_not`, when no server
/// answers within a couple of seconds or the stream cannot be made.
std::unique_ptr<ServerStream> openPulseStream(FrameSource& source, std::function<void()> changed,
                                              std::string& why_not);

}  // namespace console
