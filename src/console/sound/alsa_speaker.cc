#include <alsa/asoundlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <thread>
#include <vector>

#include "console/timeline.h"
#include "console/sound/speaker_openers.h"
#include "console/sound/thread_priority.h"
#include "console/sound/stream_clock.h"
#include "console/sound/tone_edge.h"
#include "console/sound/tone_generator.h"

// How the sound follows the stamped moments
// -----------------------------------------
// One thread streams samples to the device without a pause, silence between
// tones, so that the stream never starts or stops under a tone. It writes one
// period at a time, rendering each from the tone generator just before
// writing it. After each write it asks the device how many frames are still
// queued before the listener (snd_pcm_delay), and reads the monotonic clock
// around the call: frames written minus frames queued is the frame being
// heard at that moment. A StreamClock follows that relation slowly, so the
// device's clock may drift from the monotonic clock over hours without a
// jump.
//
// The main thread's edges arrive through a lock-free queue. Each is placed at
// the frame heard at (its stamp + kLatency), where the latency is fixed when
// the device opens: long enough that an edge stamped up to the console's
// timeline slack in the past, picked up a period late, still lies beyond the
// frames already written, with half a ramp to spare. The generator then
// shapes it to the sample, so no edge is rounded to a period.

namespace console {

namespace {

constexpr unsigned kWantedRate = 48000;
// The buffer rides out the stalls of a busy machine: on a fully loaded
// two-core virtual machine, a sound server's threads and ours were held up
// for 10 to 17 ms several times a minute, which emptied a 10 ms buffer. The
// period sets how late the thread can notice an edge.
constexpr unsigned kWantedBufferMicroseconds = 20000;
constexpr unsigned kWantedPeriodMicroseconds = 5000;
// Periods of silence streamed at opening, at most, to learn the device's
// delay; the stream clock settles in about a tenth of a second.
constexpr int kMaxWarmUpPeriods = 400;
// Added to the latency for the thread's own wake-up and rendering.
constexpr double kMarginSeconds = 0.002;
// A report of the delay that took longer than this to fetch was interrupted
// and says little about when it was true.
constexpr auto kMaxReportSpan = std::chrono::microseconds(500);

// ALSA and its plugins write their complaints to standard error, which is
// the terminal: keep it clean.
void swallowAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

std::string describe(const char* what, int error) {
  return std::string(what) + ": " + snd_strerror(error);
}

// Sets up interleaved 16-bit mono at about kWantedRate with a short buffer;
// returns 0 or a negative ALSA error, with `what` naming the failing step.
int configure(snd_pcm_t* pcm, unsigned& rate, snd_pcm_uframes_t& buffer, snd_pcm_uframes_t& period,
              const char*& what) {
  snd_pcm_hw_params_t* hw;
  snd_pcm_hw_params_alloca(&hw);
  unsigned buffer_us = kWantedBufferMicroseconds, period_us = kWantedPeriodMicroseconds;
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

  // Start once the buffer is full, wake when a period is free.
  snd_pcm_sw_params_t* sw;
  snd_pcm_sw_params_alloca(&sw);
  what = "cannot set up the sound stream";
  if ((error = snd_pcm_sw_params_current(pcm, sw)) < 0 ||
      (error = snd_pcm_sw_params_set_start_threshold(pcm, sw, buffer)) < 0 ||
      (error = snd_pcm_sw_params_set_avail_min(pcm, sw, period)) < 0 ||
      (error = snd_pcm_sw_params(pcm, sw)) < 0) {
    return error;
  }
  return 0;
}

class AlsaSpeaker final : public Speaker {
 public:
  AlsaSpeaker(snd_pcm_t* pcm, unsigned rate, snd_pcm_uframes_t period)
      : pcm_(pcm),
        rate_(rate),
        samples_(period),
        generator_(static_cast<int>(rate)),
        stream_clock_(static_cast<int>(rate)) {}

  ~AlsaSpeaker() override {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
    snd_pcm_close(pcm_);
  }

  // Streams silence for a moment to learn the device's delay, fixes the
  // latency from it, and hands the stream to the sound thread. False when
  // the device fails meanwhile.
  bool start() {
    snd_pcm_sframes_t most_queued = 0;
    for (int i = 0; i < kMaxWarmUpPeriods && !stream_clock_.settled(); ++i) {
      if (!writePeriod()) return false;
      most_queued = std::max(most_queued, observe());
    }
    if (!stream_clock_.settled()) return false;
    most_queued_ = most_queued;
    const double seconds = std::chrono::duration<double>(kTimelineSlack).count() +
                           double(samples_.size() + most_queued) / rate_ +
                           generator_.halfRampFrames() / rate_ + kMarginSeconds;
    latency_ = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(seconds));
    thread_ = std::thread([this] { run(); });
    return true;
  }

  void toneOn(int hertz, TimePoint at) override {
    edges_.push({ToneEdge::Kind::kOn, at, hertz});
  }
  void toneOff(TimePoint at) override { edges_.push({ToneEdge::Kind::kOff, at, 0}); }
  void silence() override { edges_.push({ToneEdge::Kind::kSilenceNow, {}, 0}); }

 private:
  void run() {
    raiseToRealTime();
    while (!stop_.load(std::memory_order_relaxed)) {
      takeCommands();
      if (!writePeriod()) return;
      keepQueueAsLearnt(observe());
    }
    // Fade out whatever sounds, play it out, and close quietly.
    generator_.silenceNow();
    for (int i = 0; i < 4 && writePeriod(); ++i) {
    }
    snd_pcm_drain(pcm_);
  }

  void takeCommands() {
    while (const ToneEdge* edge = edges_.front()) {
      switch (edge->kind) {
        case ToneEdge::Kind::kSilenceNow:
          generator_.silenceNow();
          break;
        case ToneEdge::Kind::kOn:
        case ToneEdge::Kind::kOff:
          generator_.schedule(stream_clock_.frameAt(edge->at + latency_), edge->hertz);
          break;
      }
      edges_.pop();
    }
  }

  // Renders and writes one period, recovering from an underrun or a
  // suspended device; false when the device is gone.
  bool writePeriod() {
    generator_.render(samples_);
    std::size_t done = 0;
    while (done < samples_.size()) {
      snd_pcm_sframes_t written =
          snd_pcm_writei(pcm_, samples_.data() + done, samples_.size() - done);
      if (written < 0) {
        if (snd_pcm_recover(pcm_, static_cast<int>(written), 1) < 0) return false;
        // The stream broke off and starts again: frames written no longer
        // tell when a frame is heard as they did.
        stream_clock_.restart();
        continue;
      }
      done += static_cast<std::size_t>(written);
    }
    frames_written_ += static_cast<std::int64_t>(samples_.size());
    return true;
  }

  // The latency was fixed for the frames queued at opening. A sound server
  // may later hold more (it raises its own latency after an underrun, say);
  // writing on into that would render edges too late for their place, so
  // the thread waits instead until the queue is back to what it learnt.
  void keepQueueAsLearnt(snd_pcm_sframes_t queued) {
    if (queued <= most_queued_) return;
    const auto excess = std::chrono::duration<double>(double(queued - most_queued_) / rate_);
    std::this_thread::sleep_for(excess);
  }

  // Tells the stream clock which frame is heard now; returns the frames
  // queued, or 0 when the device could not say. Until the stream runs, the
  // device's delay says nothing about when a frame will be heard.
  snd_pcm_sframes_t observe() {
    if (snd_pcm_state(pcm_) != SND_PCM_STATE_RUNNING) return 0;
    snd_pcm_sframes_t queued = 0;
    const TimePoint before = std::chrono::steady_clock::now();
    if (snd_pcm_delay(pcm_, &queued) < 0) return 0;
    const TimePoint after = std::chrono::steady_clock::now();
    if (after - before > kMaxReportSpan) return queued;
    stream_clock_.observe(before + (after - before) / 2, double(frames_written_ - queued));
    return queued;
  }

  snd_pcm_t* pcm_;
  unsigned rate_;
  std::vector<std::int16_t> samples_;
  ToneGenerator generator_;
  StreamClock stream_clock_;
  std::int64_t frames_written_ = 0;
  snd_pcm_sframes_t most_queued_ = 0;
  std::chrono::steady_clock::duration latency_{};
  ToneEdgeQueue edges_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace

std::unique_ptr<Speaker> openAlsaSpeaker(std::string& why_not) {
  snd_lib_error_set_handler(swallowAlsaMessage);
  snd_pcm_t* pcm = nullptr;
  const std::vector<int> threads_before = threadIds();
  // Opened without blocking, so that a busy device fails at once instead of
  // holding up the program; writes block as usual afterwards.
  int error = snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
  if (error < 0) {
    why_not = describe("ALSA's \"default\" device cannot be opened", error);
    return nullptr;
  }
  snd_pcm_nonblock(pcm, 0);
  raiseNewThreadsToRealTime(threads_before);
  unsigned rate = kWantedRate;
  snd_pcm_uframes_t buffer = 0, period = 0;
  const char* what = "";
  if ((error = configure(pcm, rate, buffer, period, what)) < 0) {
    why_not = describe(what, error);
    snd_pcm_close(pcm);
    return nullptr;
  }
  auto speaker = std::make_unique<AlsaSpeaker>(pcm, rate, period);
  if (!speaker->start()) {
    why_not = "the ALSA sound device failed as it started";
    return nullptr;
  }
  return speaker;
}

}  // namespace console
