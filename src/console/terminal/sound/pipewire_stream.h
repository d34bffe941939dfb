#pragma once

#include <functional>
#include <memory>
#include <string>

#include "console/terminal/sound/server_stream.h"

namespace console {

/// Opens a native PipeWire playback stream (16-bit mono at 48000 Hz) that
/// renders `source` in the server's own cycle, on PipeWire's real-time data
/// thread; see ServerStreamOpener. Null, with the reason in words in
/// `why_not`, when no server answers within 2 s or the stream cannot be made.
std::unique_ptr<ServerStream> openPipeWireStream(FrameSource& source, std::function<void()> changed,
                                                 std::string& why_not);

}  // namespace console
