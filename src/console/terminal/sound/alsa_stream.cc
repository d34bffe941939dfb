#include "console/terminal/sound/alsa_stream.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "console/terminal/process/stderr_capture.h"

namespace console {

namespace {

constexpr unsigned kWantedRate = 48000;
// A device that has taken no frame for this long is gone (a sound server
// stopped or killed, a suspended machine): far beyond any period a device
// grants, far below what a learner waits before wondering.
constexpr int kStallMilliseconds = 1000;
// The most awaitRoom() waits: far beyond a period; a device still full then
// is left for the write to wait on, and to find stalled.
constexpr int kRoomWaitMilliseconds = 100;
// How often awaitRoom() looks while the device has a period free but more
// queued than the stream keeps: a small part of a period, so that the
// thread renders soon after the device took one.
constexpr long kRoomLookMicroseconds = 2000;
// The most times one write starts a broken-off stream of PipeWire's plugin
// again without it taking a frame: a real underrun needs one; a stream that
// breaks off again at once has lost its server (a wait for room already
// found the broken pipe and marked it as an underrun). Any other plugin's
// stream is lost after breaking off for kStallMilliseconds without taking a
// frame: underruns that follow one another while a busy server catches up
// are no loss, but a write never loops for ever.
constexpr int kMostRestartsWithoutProgress = 4;
// A report of the delay that took longer than this to fetch was interrupted
// and says little about when it was true.
constexpr auto kMaxReportSpan = std::chrono::microseconds(500);

// ALSA and its plugins report their complaints through this handler: they
// go to standard error only while it is kept off the terminal (see
// StderrCapture), where the reason for a device that cannot open is read.
void keepAlsaMessage(const char* file, int line, const char* function, int, const char* format,
                     ...) {
  if (!stderrCaptured()) return;
  std::fprintf(stderr, "ALSA lib %s:%d:(%s) ", file, line, function);
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stderr, format, arguments);
  va_end(arguments);
  std::fputc('\n', stderr);
}

std::string describe(const char* what, int error) {
  return std::string(what) + ": " + snd_strerror(error);
}

// Sets up interleaved 16-bit mono at about kWantedRate with the buffer and
// period of `size`, and `ahead`, the frames of it kept queued; returns 0 or
// a negative ALSA error, with `what` naming the failing step.
int configure(snd_pcm_t* pcm, StreamSize size, unsigned& rate, snd_pcm_uframes_t& buffer,
              snd_pcm_uframes_t& period, snd_pcm_uframes_t& ahead, const char*& what) {
  snd_pcm_hw_params_t* hw;
  snd_pcm_hw_params_alloca(&hw);
  unsigned buffer_us = size.buffer_microseconds, period_us = size.period_microseconds;
  int error;
  what = "no usable sound format";
  if ((error = snd_pcm_hw_params_any(pcm, hw)) < 0 ||
      (error = snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0 ||
      (error = snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S16)) < 0 ||
      (error = snd_pcm_hw_params_set_channels(pcm, hw, 1)) < 0 ||
      (error = snd_pcm_hw_params_set_rate_near(pcm, hw, &rate, nullptr)) < 0 ||
      (error = snd_pcm_hw_params_set_buffer_time_near(pcm, hw, &buffer_us, nullptr)) < 0 ||
      (error = snd_pcm_hw_params_set_period_time_near(pcm, hw, &period_us, nullptr)) < 0 ||
      (error = snd_pcm_hw_params(pcm, hw)) < 0) {
    return error;
  }
  if ((error = snd_pcm_get_params(pcm, &buffer, &period)) < 0) return error;
  ahead = size.ahead_periods == 0
              ? buffer
              : std::min<snd_pcm_uframes_t>(buffer, size.ahead_periods * period);

  // Start once what is kept queued is in, wake when a period is free. The
  // wake stays at a period whatever is kept queued: PipeWire's plugin makes
  // it the graph's quantum, and ALSA's pulse plugin wakes at each period
  // the server asks for, whatever it says.
  snd_pcm_sw_params_t* sw;
  snd_pcm_sw_params_alloca(&sw);
  what = "cannot set up the sound stream";
  if ((error = snd_pcm_sw_params_current(pcm, sw)) < 0 ||
      (error = snd_pcm_sw_params_set_start_threshold(pcm, sw, ahead)) < 0 ||
      (error = snd_pcm_sw_params_set_avail_min(pcm, sw, period)) < 0 ||
      (error = snd_pcm_sw_params(pcm, sw)) < 0) {
    return error;
  }
  return 0;
}

// The first line of ALSA's description of `pcm`: which plugin plays it.
std::string pluginOf(snd_pcm_t* pcm) {
  snd_output_t* out = nullptr;
  if (snd_output_buffer_open(&out) < 0) return "";
  snd_pcm_dump(pcm, out);
  char* text = nullptr;
  const std::size_t size = snd_output_buffer_string(out, &text);
  std::string dump(text, size);
  snd_output_close(out);
  return dump.substr(0, dump.find('\n'));
}

// True when a PipeWire server's socket is where its clients would look.
bool pipeWireRuns() {
  const char* folder = std::getenv("PIPEWIRE_RUNTIME_DIR");
  if (folder == nullptr) folder = std::getenv("XDG_RUNTIME_DIR");
  const char* name = std::getenv("PIPEWIRE_REMOTE");
  if (folder == nullptr) return false;
  std::error_code ignored;
  return std::filesystem::exists(std::string(folder) + "/" + (name ? name : "pipewire-0"), ignored);
}

// True when snd_pcm_open's `error` says that nothing answered as the device:
// a sound server's socket with nobody listening, or none (ALSA's pulse
// plugin, PipeWire's), or no device at all where "default" fell back to a
// card because no server answered as the configuration was read.
bool nobodyAnswered(int error) {
  switch (-error) {
    case ECONNREFUSED:
    case ENOENT:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ECONNRESET:
    case ENOTCONN:
      return true;
    default:
      return false;
  }
}

}  // namespace

void AlsaStream::rereadConfiguration() { snd_config_update_free_global(); }

std::unique_ptr<AlsaStream> AlsaStream::open(StreamSize& size, std::string& why_not,
                                             bool* nobody_answered) {
  if (nobody_answered != nullptr) *nobody_answered = false;
  snd_lib_error_set_handler(keepAlsaMessage);
  snd_pcm_t* pcm = nullptr;
  // Opened without blocking, so that a busy device fails at once instead of
  // holding up the sound thread; writes wait for room with a timeout.
  int error = snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
  if (error < 0) {
    why_not = describe("ALSA's \"default\" device cannot be opened", error);
    if (nobody_answered != nullptr) *nobody_answered = nobodyAnswered(error);
    return nullptr;
  }
  const std::string plugin = pluginOf(pcm);
  size = streamSizeFor(plugin, pipeWireRuns(), size);
  unsigned rate = kWantedRate;
  snd_pcm_uframes_t buffer = 0, period = 0, ahead = 0;
  const char* what = "";
  if ((error = configure(pcm, size, rate, buffer, period, ahead, what)) < 0) {
    why_not = describe(what, error);
    snd_pcm_close(pcm);
    return nullptr;
  }
  auto stream = std::unique_ptr<AlsaStream>(new AlsaStream(pcm, rate, buffer, period, ahead));
  stream->pipewire_plugin_ = plugin.find("PipeWire") != std::string::npos;
  return stream;
}

AlsaStream::~AlsaStream() {
  snd_pcm_drop(pcm_);
  snd_pcm_close(pcm_);
}

AlsaStream::Written AlsaStream::write(std::span<const std::int16_t> frames) {
  Written result = Written::kDone;
  std::size_t done = 0;
  int restarts_without_progress = 0;
  std::chrono::steady_clock::time_point broke_off{};
  while (done < frames.size()) {
    snd_pcm_sframes_t written = snd_pcm_writei(pcm_, frames.data() + done, frames.size() - done);
    if (written == -EAGAIN) {
      const int ready = snd_pcm_wait(pcm_, kStallMilliseconds);
      if (ready == 0) {
        problem_ = "the sound device took nothing for a second";
        return Written::kLost;
      }
      if (ready > 0) continue;
      written = ready;
    }
    if (written < 0) {
      const int error = static_cast<int>(written);
      // PipeWire's plugin reports no underruns; a broken pipe from it,
      // while its stream still calls itself running, says that its server
      // has gone, and preparing it again then spins for ever inside the
      // plugin. (ALSA's pulse plugin gives the same answer to a wait that
      // saw an underrun before the state caught up: that one recovers.) A
      // wait for room that met the broken pipe first has already marked it
      // as an underrun: that shows as a stream that breaks off again at
      // once, however often it is prepared (kMostRestartsWithoutProgress).
      if (error == -EPIPE && pipewire_plugin_ && snd_pcm_state(pcm_) != SND_PCM_STATE_XRUN) {
        problem_ = "the sound server went away";
        return Written::kLost;
      }
      if (snd_pcm_recover(pcm_, error, 1) < 0) {
        problem_ = describe("the sound device failed", error);
        return Written::kLost;
      }
      const auto now = std::chrono::steady_clock::now();
      if (restarts_without_progress++ == 0) broke_off = now;
      if (pipewire_plugin_ && restarts_without_progress > kMostRestartsWithoutProgress) {
        problem_ = "the sound server went away";
        return Written::kLost;
      }
      if (now - broke_off > std::chrono::milliseconds(kStallMilliseconds)) {
        problem_ = describe("the sound device kept breaking off", error);
        return Written::kLost;
      }
      result = Written::kUnderrun;
      continue;
    }
    if (written > 0) restarts_without_progress = 0;
    done += static_cast<std::size_t>(written);
  }
  return result;
}

// The room is what may be written without more than `ahead_` queued. The
// device's own wait ends as soon as a period is free (avail_min, which stays
// a period: see configure), so while the stream keeps less than its buffer
// queued the thread looks again every kRoomLookMicroseconds at most; the
// device takes a period at a time.
void AlsaStream::awaitRoom(std::size_t frames) {
  const std::size_t wanted = buffer_ - ahead_ + frames;
  const auto until =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kRoomWaitMilliseconds);
  for (;;) {
    const snd_pcm_sframes_t room = snd_pcm_avail_update(pcm_);
    if (room < 0 || static_cast<std::size_t>(room) >= wanted) return;
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) return;
    if (static_cast<std::size_t>(room) < frames) {
      snd_pcm_wait(pcm_, kRoomWaitMilliseconds);
      if (ahead_ == buffer_) return;
      continue;
    }
    const auto short_by = std::chrono::microseconds((wanted - static_cast<std::size_t>(room)) *
                                                    1000000 / std::max(1u, rate_));
    std::this_thread::sleep_for(
        std::min({short_by, std::chrono::microseconds(kRoomLookMicroseconds),
                  std::chrono::duration_cast<std::chrono::microseconds>(until - now)}));
  }
}

std::optional<AlsaStream::Queued> AlsaStream::queued() {
  if (snd_pcm_state(pcm_) != SND_PCM_STATE_RUNNING) return std::nullopt;
  snd_pcm_sframes_t frames = 0;
  const TimePoint before = std::chrono::steady_clock::now();
  if (snd_pcm_delay(pcm_, &frames) < 0) return std::nullopt;
  const TimePoint after = std::chrono::steady_clock::now();
  if (after - before > kMaxReportSpan) return Queued{TimePoint{}, frames};
  return Queued{before + (after - before) / 2, frames};
}

}  // namespace console
