#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/terminal/sound/sound_stream.h"
#include "support/fakes.h"
#include "support/tone_demodulator.h"

namespace testing_support {

/// A sound device on a virtual clock, as the sound thread meets a real one:
/// each stream it opens queues frames until its buffer is full, then plays
/// them at its rate, a write waiting (moving the clock on) while the buffer
/// is full; the listener hears each frame `server_frames` after it left the
/// buffer, as a sound server's own queue adds. It records every frame heard,
/// and can be made to refuse to open, to lose its streams, to stall, to hide
/// its underruns, or to need a larger buffer than asked for.
class FakeSoundDevice {
 public:
  static constexpr int kRate = 48000;

  explicit FakeSoundDevice(VirtualClock& clock) : clock_(clock) {}

  // What the device is like; change them at any time.
  std::size_t period_frames = 240;
  std::size_t buffer_frames = 960;
  std::int64_t server_frames = 480;
  /// The first reports of each stream are off by these many ms, each
  /// saying that the listener has heard that much more than it has, as a
  /// starting stream's odd reports do.
  std::vector<double> first_report_errors_ms;
  /// Raises the size each opening asks for, as streamSizeFor does; none
  /// when null.
  std::function<console::StreamSize(console::StreamSize)> size_for;
  /// Opens succeed only while this holds.
  bool available = true;
  /// How long each opening takes.
  milliseconds open_takes{0};
  /// A stream whose buffer is smaller than this underruns every tenth write
  /// once it plays.
  std::size_t buffer_needed = 0;
  /// From this moment the open streams fail (a server gone); cleared by
  /// the test.
  std::optional<TimePoint> lost_from;
  /// Called as a stream closes, from the thread that closes it (where a
  /// real one may hang in its library).
  std::function<void()> on_close;
  /// From `stall_from` until `stall_until` the device takes nothing (a
  /// sound server stopped): a write waits for the end, but after a second of
  /// waiting fails as a real one does, and closing or opening a stream hangs
  /// until the end.
  std::optional<TimePoint> stall_from;
  TimePoint stall_until{};
  /// A stream that runs dry plays on without owning up to it (ALSA's pulse
  /// plugin): what is written after is heard that much later. Otherwise it
  /// breaks off and reports an underrun.
  bool hides_underruns = false;

  /// The opener that the player is given.
  console::SoundStreamOpener opener();

  /// The moments of every attempt to open, and the streams opened so far
  /// and those of them now open.
  const std::vector<TimePoint>& attempts() const { return attempts_; }
  int opened() const { return opened_; }
  int open() const { return open_; }
  /// The buffer the last stream was opened with.
  std::size_t lastBuffer() const { return last_buffer_; }

  /// Every tone heard from `from` on, in seconds after `from`.
  std::vector<e2e::HeardTone> tonesHeard(TimePoint from) const;

 private:
  class Stream;
  // One stretch of frames played by one stream, when its first frame was
  // heard, and the dry spells it played on through: the frames from
  // `index` on heard `by` later.
  struct Played {
    TimePoint first_heard;
    std::vector<std::int16_t> samples;
    struct Shift {
      std::size_t index;
      TimePoint::duration by;
    };
    std::vector<Shift> shifts;
  };
  bool stalledAt(TimePoint at) const { return stall_from && *stall_from <= at && at < stall_until; }

  VirtualClock& clock_;
  std::vector<TimePoint> attempts_;
  int opened_ = 0;
  int open_ = 0;
  std::size_t last_buffer_ = 0;
  std::vector<Played> played_;
};

}  // namespace testing_support
