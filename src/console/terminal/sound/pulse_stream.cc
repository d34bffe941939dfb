#include "console/terminal/sound/pulse_stream.h"

#include <pulse/pulseaudio.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <numeric>
#include <optional>
#include <span>
#include <utility>

#include "console/terminal/sound/thread_priority.h"

namespace console {

namespace {

constexpr unsigned kRate = 48000;
constexpr std::size_t kFrameBytes = sizeof(std::int16_t);
// A server that accepts the connection but never answers, or a stream
// that never becomes ready, holds the opening thread no longer than this
// in all.
constexpr pa_usec_t kOpeningBound = 2 * PA_USEC_PER_SEC;
// How often the stream asks the server for its timing while it plays, and
// how long each answer counts (see HeardClock).
constexpr auto kTimingInterval = std::chrono::milliseconds(25);
constexpr auto kTimingWindow = std::chrono::milliseconds(500);

// The stream's target length, and what missedCycle() raises it to. Measured
// here (3 s tones, on a shared machine, and beside eight busy loops on its
// eight cores): at 10 ms PulseAudio underflowed and broke a third of the
// tones or more, at 15 ms one in five beside the busy loops, at 20 ms one
// in 13 beside them and none without, at 40 ms none. pipewire-pulse makes
// any target up to 20 ms the same: it runs its graph on cycles of 256
// frames at least and keeps about three of them queued. What broke a tone
// there was a cycle its own thread missed, with no underflow, about once in
// eight tones; at 40 ms (cycles of 512 frames) none in 14 did, so
// pipewire-pulse starts there. A frame is
// heard about 15 ms after it is written through PulseAudio and 21 ms
// through pipewire-pulse; after the raise, 25 and 36 ms.
constexpr pa_usec_t kTargetUsec = 20 * PA_USEC_PER_MSEC;
constexpr pa_usec_t kRaisedTargetUsec = 40 * PA_USEC_PER_MSEC;
// A request every 5 ms, and playing starts as soon as the first is in.
constexpr pa_usec_t kRequestUsec = 5 * PA_USEC_PER_MSEC;

std::uint32_t bytesFor(pa_usec_t usec) {
  return static_cast<std::uint32_t>(usec * kRate / PA_USEC_PER_SEC * kFrameBytes);
}

pa_buffer_attr bufferAttributes(pa_usec_t target) {
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.tlength = bytesFor(target);
  attr.minreq = bytesFor(kRequestUsec);
  attr.prebuf = bytesFor(kRequestUsec);
  attr.fragsize = static_cast<std::uint32_t>(-1);
  return attr;
}

TimePoint::duration framesLong(double frames) {
  return std::chrono::duration_cast<TimePoint::duration>(
      std::chrono::duration<double>(frames / kRate));
}

TimePoint::duration usecLong(pa_usec_t usec) {
  return std::chrono::duration_cast<TimePoint::duration>(std::chrono::microseconds(usec));
}

/// When the stream's frame 0 is heard, from the server's timing replies.
/// Each reply tells how many frames the server had taken from the stream
/// (its read index) and how long its sink still holds them (the sink's
/// latency), at a moment the server stamps; frame 0 is heard that long
/// after the moment, less the frames taken. While the stream plays on, a
/// reply can only be late (the server's read index moves a block or a
/// graph cycle at a time, and stands between moves), never early, so the
/// earliest frame 0 of the replies of the last half second is the best.
/// A read index that stood still for longer than two cycles (a stream that
/// is starting, or starting again after a cork, while it already says it
/// plays) makes each reply a bound instead: frame 0 is heard no sooner
/// than if it moved on at once. A reply that puts frame 0 later than the
/// best by more than a cycle means the stream stood still meanwhile, and
/// the replies before it no longer tell. (libpulse's own interpolation
/// follows pipewire-pulse's steps with a sawtooth of several milliseconds,
/// and lags by a whole step after a cork.)
class HeardClock {
 public:
  /// Takes one reply: the moment it was measured, the frames read by then,
  /// the sink's latency, and how long the server's cycle is.
  void add(TimePoint measured_at, std::int64_t frames_read, pa_usec_t sink_usec,
           TimePoint::duration cycle) {
    const TimePoint frame_zero =
        measured_at + usecLong(sink_usec) - framesLong(double(frames_read));
    const bool moved = previous_read_ && frames_read != *previous_read_;
    const std::int64_t step = moved ? frames_read - *previous_read_ : 0;
    if (!previous_read_ || moved) last_moved_at_ = measured_at;
    previous_read_ = frames_read;
    if (!moved) {
      if (measured_at - last_moved_at_ > 2 * cycle + kMargin) {
        replies_.clear();
        best_ = best_ ? std::max(*best_, frame_zero) : frame_zero;
      }
      return;
    }
    if (best_ && frame_zero > *best_ + cycle + kMargin) replies_.clear();
    replies_.push_back({measured_at, frame_zero, step});
    while (replies_.front().measured_at < measured_at - kTimingWindow) replies_.pop_front();
    best_ = replies_.front().frame_zero;
    step_ = 0;
    for (const Reply& reply : replies_) {
      best_ = std::min(*best_, reply.frame_zero);
      step_ = std::gcd(step_, reply.step);
    }
  }
  /// The stream stood still (a cork) or may have (an underflow): earlier
  /// replies no longer tell, and until the next, frame 0 is taken to be
  /// heard `stood` later than it was.
  void restart(TimePoint::duration stood) {
    replies_.clear();
    previous_read_.reset();
    step_ = 0;
    if (best_) *best_ += stood;
  }
  std::optional<TimePoint> frameZeroHeard() const { return best_; }
  /// The frames by which the read index moves: the greatest common
  /// divisor of its moves over the replies that count (0 while none do).
  /// pipewire-pulse moves it a graph cycle at a time.
  std::int64_t readStep() const { return step_; }

 private:
  // More than the replies of a stream that plays on ever differ by, beyond
  // the server's cycle.
  static constexpr auto kMargin = std::chrono::milliseconds(2);
  struct Reply {
    TimePoint measured_at;
    TimePoint frame_zero;
    std::int64_t step;  // frames read since the reply before
  };
  std::deque<Reply> replies_;
  std::optional<std::int64_t> previous_read_;
  std::int64_t step_ = 0;
  TimePoint last_moved_at_{};
  std::optional<TimePoint> best_;
};

/// A playback stream on a PulseAudio server (or pipewire-pulse), with a
/// threaded main loop of its own on whose thread every callback runs; every
/// other call takes that loop's lock.
class PulseStream final : public ServerStream {
 public:
  PulseStream(FrameSource& source, std::function<void()> changed)
      : source_(source), changed_(std::move(changed)) {}
  ~PulseStream() override;
  PulseStream(const PulseStream&) = delete;
  PulseStream& operator=(const PulseStream&) = delete;

  /// Connects and makes the stream within kOpeningBound; false, with the
  /// reason in `why_not`, when either fails.
  bool open(std::string& why_not);

  void setActive(bool active) override;
  void missedCycle() override;
  std::string problem() const override;
  unsigned rate() const override { return kRate; }
  // Reckoned from timing replies, which a later reply may correct.
  bool timingIsExact() const override { return false; }

 private:
  // Waits on the main loop, its lock held, until `done()` holds or the
  // opening's bound has passed; true when it holds.
  template <typename Done>
  bool waitWhileOpening(Done done);
  bool connect(std::string& why_not);
  void askWhichServer();
  bool makeStream(std::string& why_not);
  // Keeps the first reason the stream was lost and tells the player.
  void lost(std::string why);
  // Renders and writes the `bytes` the server asked for.
  void render(std::size_t bytes);
  TimePoint firstHeardOfNextWrite(TimePoint now) const;
  std::size_t cycleFrames() const;
  void takeTimingReply();

  static void onContextState(pa_context* context, void* self);
  static void onStreamState(pa_stream* stream, void* self);
  static void onWriteRequest(pa_stream* stream, std::size_t bytes, void* self);
  static void onPlayingMoved(pa_stream* stream, void* self);

  FrameSource& source_;
  std::function<void()> changed_;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  pa_usec_t opening_deadline_ = 0;  // on libpulse's monotonic clock
  bool context_was_ready_ = false;
  bool pipewire_ = false;
  bool target_raised_ = false;

  // The rest belongs to the main loop's thread, or to its lock.
  bool main_loop_raised_ = false;
  HeardClock heard_;
  std::uint64_t frames_written_ = 0;
  // Until the first timing reply: when frame 0 was written.
  TimePoint first_write_at_{};
  TimePoint timing_asked_at_{};
  std::optional<TimePoint> corked_at_;
  // The frames of the last few requests: through pipewire-pulse, one graph
  // cycle each.
  std::array<std::size_t, 8> last_requests_{};
  std::size_t requests_ = 0;
  // The smallest whole-cycle step of the read index that cycleFrames() has
  // found; the main loop's own.
  mutable std::size_t smallest_step_ = 0;

  mutable std::mutex problem_mutex_;
  std::string problem_;
};

PulseStream::~PulseStream() {
  if (loop_ == nullptr) return;
  pa_threaded_mainloop_lock(loop_);
  if (stream_ != nullptr) {
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    pa_stream_set_latency_update_callback(stream_, nullptr, nullptr);
    pa_stream_set_underflow_callback(stream_, nullptr, nullptr);
    pa_stream_set_started_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
  }
  if (context_ != nullptr) {
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
  }
  pa_threaded_mainloop_unlock(loop_);
  pa_threaded_mainloop_stop(loop_);
  pa_threaded_mainloop_free(loop_);
}

template <typename Done>
bool PulseStream::waitWhileOpening(Done done) {
  struct Deadline {
    pa_threaded_mainloop* loop;
    bool passed = false;
  } deadline{loop_};
  pa_time_event* timer = pa_context_rttime_new(
      context_, opening_deadline_,
      [](pa_mainloop_api*, pa_time_event*, const timeval*, void* data) {
        auto* reached = static_cast<Deadline*>(data);
        reached->passed = true;
        pa_threaded_mainloop_signal(reached->loop, 0);
      },
      &deadline);
  while (!done() && !deadline.passed) pa_threaded_mainloop_wait(loop_);
  if (timer != nullptr) pa_threaded_mainloop_get_api(loop_)->time_free(timer);
  return done();
}

bool PulseStream::open(std::string& why_not) {
  loop_ = pa_threaded_mainloop_new();
  if (loop_ == nullptr || pa_threaded_mainloop_start(loop_) < 0) {
    why_not = "cannot start PulseAudio's main loop";
    return false;
  }
  pa_threaded_mainloop_lock(loop_);
  opening_deadline_ = pa_rtclock_now() + kOpeningBound;
  const bool opened = connect(why_not) && makeStream(why_not);
  pa_threaded_mainloop_unlock(loop_);
  return opened;
}

bool PulseStream::connect(std::string& why_not) {
  context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "KEYWARBLER");
  if (context_ == nullptr) {
    why_not = "cannot make a PulseAudio context";
    return false;
  }
  pa_context_set_state_callback(context_, onContextState, this);
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    why_not =
        std::string("no PulseAudio server answered: ") + pa_strerror(pa_context_errno(context_));
    return false;
  }
  const auto settled = [this] {
    const pa_context_state_t state = pa_context_get_state(context_);
    return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
  };
  if (!waitWhileOpening(settled)) {
    why_not = "no PulseAudio server answered within 2 s";
    return false;
  }
  if (pa_context_get_state(context_) != PA_CONTEXT_READY) {
    why_not =
        std::string("no PulseAudio server answered: ") + pa_strerror(pa_context_errno(context_));
    return false;
  }
  context_was_ready_ = true;
  askWhichServer();
  return true;
}

// Learns whether the server is pipewire-pulse, whose timing replies leave
// out two graph cycles (see firstHeardOfNextWrite).
void PulseStream::askWhichServer() {
  struct Asked {
    PulseStream* self;
    bool answered = false;
  } asked{this};
  pa_operation* asking = pa_context_get_server_info(
      context_,
      [](pa_context*, const pa_server_info* info, void* data) {
        auto* asked = static_cast<Asked*>(data);
        asked->self->pipewire_ = info != nullptr && info->server_name != nullptr &&
                                 std::strstr(info->server_name, "PipeWire") != nullptr;
        asked->answered = true;
        pa_threaded_mainloop_signal(asked->self->loop_, 0);
      },
      &asked);
  if (asking == nullptr) return;
  waitWhileOpening(
      [&] { return asked.answered || !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)); });
  if (!asked.answered) pa_operation_cancel(asking);
  pa_operation_unref(asking);
}

bool PulseStream::makeStream(std::string& why_not) {
  const pa_sample_spec format{PA_SAMPLE_S16LE, kRate, 1};
  stream_ = pa_stream_new(context_, "Morse tones", &format, nullptr);
  if (stream_ == nullptr) {
    why_not =
        std::string("cannot make a PulseAudio stream: ") + pa_strerror(pa_context_errno(context_));
    return false;
  }
  pa_stream_set_state_callback(stream_, onStreamState, this);
  pa_stream_set_write_callback(stream_, onWriteRequest, this);
  pa_stream_set_latency_update_callback(
      stream_, [](pa_stream*, void* self) { static_cast<PulseStream*>(self)->takeTimingReply(); },
      this);
  pa_stream_set_underflow_callback(stream_, onPlayingMoved, this);
  pa_stream_set_started_callback(stream_, onPlayingMoved, this);
  // pipewire-pulse starts where PulseAudio goes after a missed cycle.
  const pa_buffer_attr attr = bufferAttributes(pipewire_ ? kRaisedTargetUsec : kTargetUsec);
  target_raised_ = pipewire_;
  // Timing comes from the replies themselves (HeardClock), not from
  // libpulse's interpolation.
  const auto flags =
      static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE);
  if (pa_stream_connect_playback(stream_, nullptr, &attr, flags, nullptr, nullptr) < 0) {
    why_not = std::string("cannot play to the PulseAudio server: ") +
              pa_strerror(pa_context_errno(context_));
    return false;
  }
  const auto settled = [this] {
    const pa_stream_state_t state = pa_stream_get_state(stream_);
    return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
  };
  if (!waitWhileOpening(settled)) {
    why_not = "the PulseAudio server did not make the stream within 2 s";
    return false;
  }
  if (pa_stream_get_state(stream_) != PA_STREAM_READY) {
    why_not = std::string("cannot play to the PulseAudio server: ") +
              pa_strerror(pa_context_errno(context_));
    return false;
  }
  return true;
}

// Corks or uncorks without waiting for the server to confirm: the request
// is sent at once, in order with everything else on the connection.
void PulseStream::setActive(bool active) {
  pa_threaded_mainloop_lock(loop_);
  if (pa_stream_get_state(stream_) == PA_STREAM_READY &&
      active == (pa_stream_is_corked(stream_) == 1)) {
    const TimePoint now = std::chrono::steady_clock::now();
    if (!active) {
      corked_at_ = now;
    } else if (corked_at_) {
      heard_.restart(now - *corked_at_);
      corked_at_.reset();
    }
    if (pa_operation* cork = pa_stream_cork(stream_, active ? 0 : 1, nullptr, nullptr)) {
      pa_operation_unref(cork);
    }
  }
  pa_threaded_mainloop_unlock(loop_);
}

// Doubles the target length once (see kTargetUsec).
void PulseStream::missedCycle() {
  pa_threaded_mainloop_lock(loop_);
  if (!target_raised_ && pa_stream_get_state(stream_) == PA_STREAM_READY) {
    target_raised_ = true;
    const pa_buffer_attr attr = bufferAttributes(kRaisedTargetUsec);
    if (pa_operation* set = pa_stream_set_buffer_attr(stream_, &attr, nullptr, nullptr)) {
      pa_operation_unref(set);
    }
  }
  pa_threaded_mainloop_unlock(loop_);
}

std::string PulseStream::problem() const {
  std::lock_guard<std::mutex> lock(problem_mutex_);
  return problem_;
}

void PulseStream::lost(std::string why) {
  {
    std::lock_guard<std::mutex> lock(problem_mutex_);
    if (problem_.empty()) problem_ = std::move(why);
  }
  changed_();
}

void PulseStream::onContextState(pa_context* context, void* self_pointer) {
  auto& self = *static_cast<PulseStream*>(self_pointer);
  pa_threaded_mainloop_signal(self.loop_, 0);
  const pa_context_state_t state = pa_context_get_state(context);
  if (PA_CONTEXT_IS_GOOD(state)) return;
  if (self.context_was_ready_ && (state == PA_CONTEXT_TERMINATED ||
                                  pa_context_errno(context) == PA_ERR_CONNECTIONTERMINATED)) {
    self.lost("the PulseAudio server went away");
  } else {
    self.lost(std::string("the PulseAudio connection failed: ") +
              pa_strerror(pa_context_errno(context)));
  }
}

void PulseStream::onStreamState(pa_stream* stream, void* self_pointer) {
  auto& self = *static_cast<PulseStream*>(self_pointer);
  pa_threaded_mainloop_signal(self.loop_, 0);
  const pa_stream_state_t state = pa_stream_get_state(stream);
  if (PA_STREAM_IS_GOOD(state)) return;
  if (pa_context_errno(self.context_) == PA_ERR_CONNECTIONTERMINATED) {
    self.lost("the PulseAudio server went away");
  } else {
    self.lost(std::string("the PulseAudio stream failed: ") +
              pa_strerror(pa_context_errno(self.context_)));
  }
}

void PulseStream::onWriteRequest(pa_stream*, std::size_t bytes, void* self_pointer) {
  static_cast<PulseStream*>(self_pointer)->render(bytes);
}

// An underflow, or the start after one, may have moved every frame still
// to come; the server starts playing again by itself.
void PulseStream::onPlayingMoved(pa_stream*, void* self_pointer) {
  static_cast<PulseStream*>(self_pointer)->heard_.restart(TimePoint::duration::zero());
}

// Takes a timing reply into the HeardClock, at the monotonic moment the
// server stamped it (libpulse gives that moment on the wall clock).
void PulseStream::takeTimingReply() {
  const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
  if (timing == nullptr || !timing->playing || timing->read_index_corrupt) return;
  const TimePoint now = std::chrono::steady_clock::now();
  timespec wall{};
  clock_gettime(CLOCK_REALTIME, &wall);
  const timeval wall_now{wall.tv_sec, static_cast<suseconds_t>(wall.tv_nsec / 1000)};
  const TimePoint measured_at = pa_timeval_cmp(&timing->timestamp, &wall_now) <= 0
                                    ? now - usecLong(pa_timeval_diff(&wall_now, &timing->timestamp))
                                    : now;
  heard_.add(measured_at, timing->read_index / std::int64_t(kFrameBytes), timing->sink_usec,
             framesLong(double(cycleFrames())));
}

void PulseStream::render(std::size_t bytes) {
  const TimePoint now = std::chrono::steady_clock::now();
  if (!main_loop_raised_) {
    raiseToRealTime();
    main_loop_raised_ = true;
  }
  last_requests_[requests_++ % last_requests_.size()] = bytes / kFrameBytes;
  if (now - timing_asked_at_ >= kTimingInterval) {
    timing_asked_at_ = now;
    if (pa_operation* asking = pa_stream_update_timing_info(stream_, nullptr, nullptr)) {
      pa_operation_unref(asking);
    }
  }
  while (bytes >= kFrameBytes) {
    void* data = nullptr;
    std::size_t size = bytes;
    if (pa_stream_begin_write(stream_, &data, &size) < 0 || data == nullptr) return;
    size = std::min(size, bytes) / kFrameBytes * kFrameBytes;
    if (size == 0) {
      pa_stream_cancel_write(stream_);
      return;
    }
    if (frames_written_ == 0) first_write_at_ = now;
    source_.render(std::span<std::int16_t>(static_cast<std::int16_t*>(data), size / kFrameBytes),
                   firstHeardOfNextWrite(now));
    if (pa_stream_write(stream_, data, size, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
    frames_written_ += size / kFrameBytes;
    bytes -= size;
  }
}

// The rule: the next frame written (frame `frames_written_`) is heard that
// many frames after frame 0 (HeardClock), never before now. Through
// pipewire-pulse, two graph cycles later still: it takes a cycle's frames
// one cycle before its sink plays them, and counts them as read from the
// start of that cycle, while it says its sink holds nothing. Before the
// first reply, the frames are taken to be heard back to back from the
// first write.
TimePoint PulseStream::firstHeardOfNextWrite(TimePoint now) const {
  const std::optional<TimePoint> frame_zero = heard_.frameZeroHeard();
  if (!frame_zero) return std::max(now, first_write_at_ + framesLong(double(frames_written_)));
  TimePoint heard = *frame_zero + framesLong(double(frames_written_));
  if (pipewire_) heard += framesLong(2.0 * double(cycleFrames()));
  return std::max(now, heard);
}

// The server's cycle: the step of its read index where it moves by whole
// cycles, else the smallest of the last few requests (pipewire-pulse asks
// for at least 256 frames, and at a stream's start or after a change of
// its buffer for other amounts).
std::size_t PulseStream::cycleFrames() const {
  const std::size_t seen = std::min(requests_, last_requests_.size());
  const std::size_t requested =
      seen == 0 ? 0 : *std::min_element(last_requests_.begin(), last_requests_.begin() + seen);
  const auto step = static_cast<std::size_t>(heard_.readStep());
  // Once the read index has stepped by whole cycles, the smallest step seen
  // on this stream: a reading of two cycles at once, or none for a while,
  // would else move every stamp by two cycles and back.
  if (pipewire_ && step > 0)
    smallest_step_ = smallest_step_ == 0 ? step : std::min(smallest_step_, step);
  if (smallest_step_ > 0) return smallest_step_;
  return std::max(step, requested);
}

}  // namespace

std::unique_ptr<ServerStream> openPulseStream(FrameSource& source, std::function<void()> changed,
                                              std::string& why_not) {
  auto stream = std::make_unique<PulseStream>(source, std::move(changed));
  if (!stream->open(why_not)) return nullptr;
  return stream;
}

}  // namespace console
