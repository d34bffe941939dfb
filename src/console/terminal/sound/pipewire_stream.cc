#include "console/terminal/sound/pipewire_stream.h"

#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>
#include <spa/pod/builder.h>
#include <spa/utils/result.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <span>
#include <utility>

namespace console {
namespace {

constexpr unsigned kRate = 48000;
constexpr std::uint32_t kFrameBytes = sizeof(std::int16_t);
// The quantum the stream asks for at first, and the most missedCycle()
// raises it to.
constexpr unsigned kFirstLatencyFrames = 512;
constexpr unsigned kLargestLatencyFrames = 2048;
// How long the server has to take the connection and make the stream.
constexpr std::int64_t kAnswerBoundNs = 2'000'000'000;

std::once_flag pipewire_initialised;

std::string latencyProperty(unsigned frames) {
  return std::to_string(frames) + "/" + std::to_string(kRate);
}

/// A playback stream on PipeWire with a thread loop and a context of its
/// own, rendered by its FrameSource in the process callback on the
/// context's data thread (real-time where the system allows it, through
/// client-rt.conf). The calls of its life's thread hold the loop's lock;
/// the loop thread runs the stream's and the core's events under it.
class PipeWireStream final : public ServerStream {
 public:
  PipeWireStream(FrameSource& source, std::function<void()> changed)
      : source_(source), changed_(std::move(changed)) {}
  ~PipeWireStream() override;
  PipeWireStream(const PipeWireStream&) = delete;
  PipeWireStream& operator=(const PipeWireStream&) = delete;

  /// Connects to the server and makes the stream, waiting at most
  /// kAnswerBoundNs for it; false, with the reason, when it cannot.
  bool open(std::string& why_not);

  void setActive(bool active) override;
  void missedCycle() override;
  std::string problem() const override;
  unsigned rate() const override { return kRate; }

 private:
  static const pw_core_events kCoreEvents;
  static const pw_stream_events kStreamEvents;

  bool connect(std::string& why_not);
  bool awaitStream(std::string& why_not);
  void process();
  TimePoint firstHeard(std::uint64_t frames) const;
  void stateChanged(pw_stream_state state, const char* error);
  void coreError(std::uint32_t id, int result, const char* message);
  void noteProblem(std::string why);

  FrameSource& source_;
  std::function<void()> changed_;
  pw_thread_loop* loop_ = nullptr;
  bool loop_started_ = false;
  pw_context* context_ = nullptr;
  pw_core* core_ = nullptr;
  spa_hook core_listener_{};
  pw_stream* stream_ = nullptr;
  spa_hook stream_listener_{};
  // As the loop thread last heard it; under the loop's lock.
  pw_stream_state state_ = PW_STREAM_STATE_UNCONNECTED;
  // What node.latency asks for now; only missedCycle() changes it.
  unsigned latency_frames_ = kFirstLatencyFrames;
  mutable std::mutex problem_mutex_;
  std::string problem_;
};

const pw_core_events PipeWireStream::kCoreEvents = [] {
  pw_core_events events{};
  events.version = PW_VERSION_CORE_EVENTS;
  events.error = [](void* self, std::uint32_t id, int, int result, const char* message) {
    static_cast<PipeWireStream*>(self)->coreError(id, result, message);
  };
  return events;
}();

const pw_stream_events PipeWireStream::kStreamEvents = [] {
  pw_stream_events events{};
  events.version = PW_VERSION_STREAM_EVENTS;
  events.state_changed = [](void* self, pw_stream_state, pw_stream_state state, const char* error) {
    static_cast<PipeWireStream*>(self)->stateChanged(state, error);
  };
  events.process = [](void* self) { static_cast<PipeWireStream*>(self)->process(); };
  return events;
}();

// Stops the stream before anything it uses goes: no callback runs once the
// loop thread has been joined and the context (with its data thread)
// destroyed. Nothing here waits for the server: destroying the stream
// removes its node from our own data thread, and the core's disconnection
// only closes the socket.
PipeWireStream::~PipeWireStream() {
  if (loop_started_) pw_thread_loop_lock(loop_);
  if (stream_ != nullptr) {
    spa_hook_remove(&stream_listener_);
    pw_stream_destroy(stream_);
  }
  if (core_ != nullptr) {
    spa_hook_remove(&core_listener_);
    pw_core_disconnect(core_);
  }
  if (loop_started_) {
    pw_thread_loop_unlock(loop_);
    pw_thread_loop_stop(loop_);
  }
  if (context_ != nullptr) pw_context_destroy(context_);
  if (loop_ != nullptr) pw_thread_loop_destroy(loop_);
}

bool PipeWireStream::open(std::string& why_not) {
  std::call_once(pipewire_initialised, [] { pw_init(nullptr, nullptr); });
  loop_ = pw_thread_loop_new("keywarbler-pipewire", nullptr);
  if (loop_ == nullptr) {
    why_not = std::string("cannot make PipeWire's loop: ") + std::strerror(errno);
    return false;
  }
  context_ = pw_context_new(pw_thread_loop_get_loop(loop_),
                            pw_properties_new(PW_KEY_CONFIG_NAME, "client-rt.conf", PW_KEY_APP_NAME,
                                              "KEYWARBLER", nullptr),
                            0);
  if (context_ == nullptr) {
    why_not = std::string("cannot set up PipeWire: ") + std::strerror(errno);
    return false;
  }
  if (const int result = pw_thread_loop_start(loop_); result < 0) {
    why_not = std::string("cannot start PipeWire's loop: ") + spa_strerror(result);
    return false;
  }
  loop_started_ = true;
  pw_thread_loop_lock(loop_);
  const bool made = connect(why_not) && awaitStream(why_not);
  pw_thread_loop_unlock(loop_);
  return made;
}

// Under the loop's lock. Connecting fails at once when no server's socket
// is there; the stream is made asynchronously, see awaitStream().
bool PipeWireStream::connect(std::string& why_not) {
  core_ = pw_context_connect(context_, nullptr, 0);
  if (core_ == nullptr) {
    why_not = std::string("no PipeWire server answered: ") + std::strerror(errno);
    return false;
  }
  pw_core_add_listener(core_, &core_listener_, &kCoreEvents, this);

  const std::string latency = latencyProperty(latency_frames_);
  stream_ =
      pw_stream_new(core_, "keywarbler",
                    pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback",
                                      PW_KEY_MEDIA_ROLE, "Music", PW_KEY_APP_NAME, "KEYWARBLER",
                                      PW_KEY_NODE_NAME, "keywarbler", PW_KEY_MEDIA_NAME,
                                      "Morse tone", PW_KEY_NODE_LATENCY, latency.c_str(), nullptr));
  if (stream_ == nullptr) {
    why_not = std::string("cannot make a PipeWire stream: ") + std::strerror(errno);
    return false;
  }
  pw_stream_add_listener(stream_, &stream_listener_, &kStreamEvents, this);

  std::uint8_t pod_space[256];
  spa_pod_builder builder{};
  spa_pod_builder_init(&builder, pod_space, sizeof pod_space);
  spa_audio_info_raw format{};
  format.format = SPA_AUDIO_FORMAT_S16;
  format.rate = kRate;
  format.channels = 1;
  format.position[0] = SPA_AUDIO_CHANNEL_MONO;
  const spa_pod* params[] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &format)};
  const auto flags = static_cast<pw_stream_flags>(
      PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS);
  if (const int result =
          pw_stream_connect(stream_, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, params, 1);
      result < 0) {
    why_not = std::string("cannot connect a PipeWire stream: ") + spa_strerror(result);
    return false;
  }
  return true;
}

// Under the loop's lock: waits until the server has made the stream's node
// (paused until it is linked, or already streaming), within the bound.
bool PipeWireStream::awaitStream(std::string& why_not) {
  timespec deadline{};
  pw_thread_loop_get_time(loop_, &deadline, kAnswerBoundNs);
  bool timed_out = false;
  while (state_ != PW_STREAM_STATE_PAUSED && state_ != PW_STREAM_STATE_STREAMING) {
    if (std::string lost = problem(); !lost.empty()) {
      why_not = std::move(lost);
      return false;
    }
    if (timed_out) {
      why_not = "the PipeWire server did not answer within 2 s";
      return false;
    }
    timed_out = pw_thread_loop_timed_wait_full(loop_, &deadline) == -ETIMEDOUT;
  }
  return true;
}

// On the data thread, once per graph cycle: renders what the cycle asks for
// into the next buffer and queues it, which the stream hands on in the same
// cycle (RT_PROCESS). Nothing here allocates, locks or makes a syscall.
void PipeWireStream::process() {
  pw_buffer* buffer = pw_stream_dequeue_buffer(stream_);
  if (buffer == nullptr) return;
  spa_data& data = buffer->buffer->datas[0];
  std::uint64_t frames = 0;
  if (data.data != nullptr) {
    const std::uint64_t room = data.maxsize / kFrameBytes;
    frames = buffer->requested > 0 ? std::min(buffer->requested, room) : room;
    source_.render(std::span(static_cast<std::int16_t*>(data.data), frames), firstHeard(frames));
  }
  data.chunk->offset = 0;
  data.chunk->stride = kFrameBytes;
  data.chunk->size = static_cast<std::uint32_t>(frames * kFrameBytes);
  // pw_time.queued counts in the units of this field: frames.
  buffer->size = frames;
  pw_stream_queue_buffer(stream_, buffer);
}

// When the first frame rendered in this cycle is heard, from the stream's
// own timing: pw_time.now, the monotonic moment the graph's driver began
// this cycle, plus
//   delay     the latency declared downstream (filters, a device's
//             headroom), in pw_time.rate units,
//   queued    frames queued in the stream and not yet taken (0 here: the
//             buffer of a cycle is taken in that cycle),
//   buffered  frames held in the stream's converter,
// and the cycle itself (`frames`): what the graph renders in a cycle the
// sink plays from the next one on. On a null sink PipeWire 0.3.65 reads
// the three as 0, and the server's own recording of the sink hears the
// first frame one quantum after pw_time.now, at quanta of 256, 512 and
// 1024 frames alike.
TimePoint PipeWireStream::firstHeard(std::uint64_t frames) const {
  pw_time time{};
  pw_stream_get_time_n(stream_, &time, sizeof time);
  double seconds = double(time.queued + time.buffered + frames) / kRate;
  if (time.rate.denom != 0) {
    seconds += double(time.delay) * time.rate.num / time.rate.denom;
  }
  const TimePoint cycle_start{std::chrono::nanoseconds(time.now)};
  return cycle_start +
         std::chrono::duration_cast<TimePoint::duration>(std::chrono::duration<double>(seconds));
}

// On the loop thread.
void PipeWireStream::stateChanged(pw_stream_state state, const char* error) {
  state_ = state;
  if (state == PW_STREAM_STATE_ERROR) {
    noteProblem(std::string("the PipeWire stream failed: ") +
                (error != nullptr ? error : "no reason given"));
  } else if (state == PW_STREAM_STATE_UNCONNECTED) {
    noteProblem(error != nullptr ? std::string("the PipeWire stream was disconnected: ") + error
                                 : std::string("the PipeWire stream was disconnected"));
  }
  pw_thread_loop_signal(loop_, false);
}

// On the loop thread. Errors on other objects than the core itself reach
// the stream as its own state.
void PipeWireStream::coreError(std::uint32_t id, int result, const char* message) {
  if (id != PW_ID_CORE) return;
  if (result == -EPIPE) {
    noteProblem("the PipeWire server went away");
  } else {
    noteProblem(std::string("the PipeWire server failed: ") +
                (message != nullptr ? message : "no reason given") + " (" + spa_strerror(result) +
                ")");
  }
  pw_thread_loop_signal(loop_, false);
}

// Keeps the first reason the stream was lost and tells the life's thread.
void PipeWireStream::noteProblem(std::string why) {
  {
    std::lock_guard<std::mutex> lock(problem_mutex_);
    if (problem_.empty()) problem_ = std::move(why);
  }
  if (changed_) changed_();
}

std::string PipeWireStream::problem() const {
  std::lock_guard<std::mutex> lock(problem_mutex_);
  return problem_;
}

// Inactive, the server takes the node out of its graph; deactivating also
// takes it off our data thread before returning, so no render begins after.
void PipeWireStream::setActive(bool active) {
  pw_thread_loop_lock(loop_);
  pw_stream_set_active(stream_, active);
  pw_thread_loop_unlock(loop_);
}

void PipeWireStream::missedCycle() {
  if (latency_frames_ >= kLargestLatencyFrames) return;
  latency_frames_ *= 2;
  const std::string latency = latencyProperty(latency_frames_);
  const spa_dict_item item{PW_KEY_NODE_LATENCY, latency.c_str()};
  const spa_dict properties{0, 1, &item};
  pw_thread_loop_lock(loop_);
  pw_stream_update_properties(stream_, &properties);
  pw_thread_loop_unlock(loop_);
}

}  // namespace

std::unique_ptr<ServerStream> openPipeWireStream(FrameSource& source, std::function<void()> changed,
                                                 std::string& why_not) {
  auto stream = std::make_unique<PipeWireStream>(source, std::move(changed));
  if (!stream->open(why_not)) return nullptr;
  return stream;
}

}  // namespace console
