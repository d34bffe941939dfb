/*
 * Simulates a sound device on a virtual clock and reconstructs what a listener would have heard.
 * The opener makes Streams, and each Stream appends its frames to the device's list of played
 * segments, moving the clock on wherever a real write would block. An underrun or a close cuts the
 * current segment down to the frames played by then. tonesHeard later lays all segments on one
 * time line and has the tones in it analysed.
 */
#include "support/fake_sound_device.h"

#include <algorithm>
#include <cmath>

namespace testing_support {

using console::SoundStream;

// Playback position is not stored but computed from the clock, so any wait on the clock also plays
// frames. The stream refers to its device throughout and must not outlive it.
class FakeSoundDevice::Stream final : public SoundStream {
 public:
  Stream(FakeSoundDevice& device, std::size_t buffer, std::size_t ahead)
      : device_(device), buffer_(buffer), ahead_(ahead) {
    ++device_.opened_;
    ++device_.open_;
    device_.last_buffer_ = buffer;
  }
  ~Stream() override {
    if (device_.on_close) device_.on_close();
    // The hang comes before cut(), so frames still queued go on playing during the stall and count
    // as heard.
    if (device_.stalledAt(device_.clock_.now())) device_.clock_.sleepUntil(device_.stall_until);
    cut();
    --device_.open_;
  }

  Written write(std::span<const std::int16_t> frames) override {
    VirtualClock& clock = device_.clock_;
    // A lost stream fails at once: the clock stands still and the frames are not recorded.
    if (device_.lost_from && clock.now() >= *device_.lost_from) {
      problem_ = "the sound server went away";
      return Written::kLost;
    }
    if (device_.stalledAt(clock.now())) {
      // With three seconds of stall left, the write fails after one; with half a second left, it
      // waits that out and carries on.
      if (device_.stall_until - clock.now() > std::chrono::seconds(1)) {
        clock.sleepUntil(clock.now() + std::chrono::seconds(1));
        problem_ = "the sound device took nothing for a second";
        return Written::kLost;
      }
      clock.sleepUntil(device_.stall_until);
    }
    Written result = Written::kDone;
    if (running_ && device_.hides_underruns && played() > double(written_)) {
      // Dry since the last frame written was played; it plays on from here.
      const auto dry = framesToDuration(played() - double(written_));
      // Adding the dry time to paused_ sets played() back to written_. With 960 written and 1200
      // played, the spell is 240 frames, 5 ms, and frames from index 960 on are heard that much
      // later.
      paused_ += dry;
      device_.played_[static_cast<std::size_t>(segment_)].shifts.push_back({written_, dry});
    }
    if (running_) {
      const bool ran_dry = !device_.hides_underruns && played() > double(written_);
      // The counter goes up only for writes that reach this test on a playing stream with too
      // small a buffer; every tenth of them underruns.
      const bool too_small = buffer_ < device_.buffer_needed && ++writes_ % 10 == 0;
      if (ran_dry || too_small) {
        // cut() ends the segment, and the frames of this write then open a new one below, so they
        // are kept even though kUnderrun is returned.
        cut();
        result = Written::kUnderrun;
      } else if (double(written_ + frames.size()) - played() > double(buffer_)) {
        // Waits just long enough for the new frames to fit: with a buffer of 960 that is full and
        // 240 more to write, that is 240 frames, or 5 ms.
        const double frames_to_wait = double(written_ + frames.size() - buffer_) - played();
        clock.sleepUntil(clock.now() + std::chrono::duration_cast<TimePoint::duration>(
                                           std::chrono::duration<double>(frames_to_wait / kRate)));
      }
    }
    if (segment_ < 0) {
      segment_ = static_cast<int>(device_.played_.size());
      device_.played_.push_back({});
      written_ = 0;
    }
    auto& samples = device_.played_[static_cast<std::size_t>(segment_)].samples;
    samples.insert(samples.end(), frames.begin(), frames.end());
    written_ += frames.size();
    // Playing starts only once ahead_ frames are queued; until then writes take no time. The
    // listener hears the first frame server_frames later, 10 ms for 480.
    if (!running_ && written_ >= ahead_) {
      running_ = true;
      start_ = clock.now();
      device_.played_[static_cast<std::size_t>(segment_)].first_heard =
          start_ + framesToDuration(double(device_.server_frames));
    }
    return result;
  }

  void awaitRoom(std::size_t frames) override {
    // Before playing starts nothing drains, so there is nothing to wait for.
    if (!running_) return;
    const double frames_to_wait = double(written_ + frames) - played() - double(ahead_);
    if (frames_to_wait <= 0) return;
    VirtualClock& clock = device_.clock_;
    clock.sleepUntil(clock.now() + framesToDuration(frames_to_wait));
  }

  std::optional<Queued> queued() override {
    if (!running_) return std::nullopt;
    double queued = std::max(0.0, double(written_) - played());
    const std::vector<double>& errors = device_.first_report_errors_ms;
    // Taking frames off the count claims that more has been heard: an error of 10 ms removes 480
    // frames.
    if (reports_ < errors.size()) queued -= errors[reports_] * kRate / 1000;
    ++reports_;
    return Queued{device_.clock_.now(),
                  static_cast<std::int64_t>(std::llround(queued)) + device_.server_frames};
  }

  unsigned rate() const override { return kRate; }
  std::size_t periodFrames() const override { return device_.period_frames; }
  std::size_t bufferFrames() const override { return buffer_; }
  const std::string& problem() const override { return problem_; }

 private:
  static TimePoint::duration framesToDuration(double frames) {
    return std::chrono::duration_cast<TimePoint::duration>(
        std::chrono::duration<double>(frames / kRate));
  }
  // Frames played since the stream started, less its dry spells.
  double played() const {
    return std::chrono::duration<double>(device_.clock_.now() - start_ - paused_).count() * kRate;
  }
  // The stream stops: what it had not played yet is never heard.
  void cut() {
    if (segment_ < 0) return;
    auto& samples = device_.played_[static_cast<std::size_t>(segment_)].samples;
    // A segment that never began to play is emptied, and tonesHeard skips it.
    const double heard = running_ ? std::min(played(), double(written_)) : 0;
    samples.resize(static_cast<std::size_t>(heard));
    segment_ = -1;
    running_ = false;
  }

  FakeSoundDevice& device_;
  std::size_t buffer_;
  std::size_t ahead_;  // the most kept queued
  std::string problem_;
  // Index into the device's played_, or -1 when the next write must begin a new segment.
  int segment_ = -1;
  std::size_t written_ = 0;  // frames written into the present segment
  bool running_ = false;
  TimePoint start_{};
  TimePoint::duration paused_{};
  int writes_ = 0;
  std::size_t reports_ = 0;
};

// The returned function keeps a pointer to this device, which must outlive it and the streams it
// opens.
console::SoundStreamOpener FakeSoundDevice::opener() {
  return [this](console::StreamSize& size,
                std::string& why_not) -> std::unique_ptr<console::SoundStream> {
    if (stalledAt(clock_.now())) clock_.sleepUntil(stall_until);
    // The attempt is stamped after any stall but before open_takes, and a refused opening costs
    // that time too.
    attempts_.push_back(clock_.now());
    clock_.sleepUntil(clock_.now() + open_takes);
    if (!available) {
      why_not = "no sound server";
      return nullptr;
    }
    // The changed size goes back to the caller through the reference.
    if (size_for) size = size_for(size);
    const auto buffer =
        static_cast<std::size_t>(std::llround(size.buffer_microseconds * 1e-6 * kRate));
    // Zero periods mean the whole buffer may be queued; two periods of 240 in a buffer of 960 give
    // 480.
    const std::size_t ahead =
        size.ahead_periods == 0 ? buffer : std::min(buffer, size.ahead_periods * period_frames);
    return std::make_unique<Stream>(*this, buffer, ahead);
  };
}

// Index 0 of the rebuilt signal is the moment `from`. Gaps between segments stay zero, earlier
// frames are dropped, and where segments overlap the later one overwrites.
std::vector<e2e::HeardTone> FakeSoundDevice::tonesHeard(TimePoint from) const {
  std::vector<std::int16_t> heard;
  for (const Played& played : played_) {
    if (played.samples.empty()) continue;
    const auto first = static_cast<long long>(
        std::llround(std::chrono::duration<double>(played.first_heard - from).count() * kRate));
    long long shifted = 0;
    std::size_t next_shift = 0;
    for (std::size_t i = 0; i < played.samples.size(); ++i) {
      // Shifts are stored in rising index order and add up, so each one delays every later frame
      // of its segment.
      while (next_shift < played.shifts.size() && played.shifts[next_shift].index <= i) {
        shifted += std::llround(
            std::chrono::duration<double>(played.shifts[next_shift++].by).count() * kRate);
      }
      const long long at = first + shifted + static_cast<long long>(i);
      if (at < 0) continue;
      if (heard.size() <= static_cast<std::size_t>(at)) heard.resize(std::size_t(at) + 1, 0);
      heard[static_cast<std::size_t>(at)] = played.samples[i];
    }
  }
  return e2e::analyseTone(heard, kRate, 750).tones;
}

}  // namespace testing_support
