#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "console/clock.h"

namespace console {

/// What a sound server's stream asks for, once per cycle of the server, on
/// the server library's own thread: the next `out.size()` frames, 16-bit
/// mono at the stream's rate, to be filled in full. The first of them
/// reaches the listener at `first_heard` on the monotonic clock, as the
/// server's own timing tells (its clock, its delay and what it still
/// queues), not as inferred from anything the program wrote.
class FrameSource {
 public:
  virtual ~FrameSource() = default;
  virtual void render(std::span<std::int16_t> out, TimePoint first_heard) = 0;
};

/// One playback stream on a sound server that pulls its frames from a
/// FrameSource on the library's own thread: PipeWire's pw_stream, or a
/// PulseAudio stream's write callback. Its life is driven from one other
/// thread (ServerPlayer's); every call returns within a bound, even when
/// the server has stopped answering. Destruction stops the callbacks (none
/// runs once it has returned), disconnects and frees everything; it too is
/// bounded, and a library that hangs in it is left to the program's end.
class ServerStream {
 public:
  virtual ~ServerStream() = default;

  /// Starts or stops asking for frames: the stream active or inactive
  /// (PipeWire), uncorked or corked (PulseAudio). Inactive, the server
  /// idles and its sink may suspend; active again, the next cycle asks for
  /// frames at once, with no warm-up. A stream opens active.
  virtual void setActive(bool active) = 0;
  /// A cycle went without this stream's frames (it was asked too late): a
  /// stream that can ask the server for a larger quantum does so, once per
  /// call, up to the largest it allows.
  virtual void missedCycle() {}
  /// Empty while the stream is well; else, in words, why it was lost (the
  /// server went away, the stream failed). Any thread.
  virtual std::string problem() const = 0;
  /// The sample rate of the frames the source renders.
  virtual unsigned rate() const = 0;
  /// True when each cycle's first_heard is the server's own clock, so that
  /// a jump in it is a jump in the sound (PipeWire); false when it is
  /// reckoned from timing replies that a later one may correct, so that a
  /// jump may be only a better guess (PulseAudio).
  virtual bool timingIsExact() const { return true; }
};

/// Connects to a sound server and makes a playback stream that pulls from
/// `source`; `changed` is called from the library's thread whenever
/// problem() may have changed, so that the life's thread wakes to look.
/// Null, with the reason in `why_not`, when no server answers or the stream
/// cannot be made. Bounded in time.
using ServerStreamOpener = std::function<std::unique_ptr<ServerStream>(
    FrameSource& source, std::function<void()> changed, std::string& why_not)>;

}  // namespace console
