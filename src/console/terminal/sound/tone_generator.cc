#include "console/terminal/sound/tone_generator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace console {

ToneGenerator::ToneGenerator(int sample_rate, double ramp_seconds, double amplitude)
    : sample_rate_(sample_rate),
      ramp_frames_(ramp_seconds * sample_rate),
      peak_(amplitude * 32767.0) {}

// The queue holds ramp starts rather than edges: each edge's ramp begins half
// a ramp before it, so that the level passes one half exactly at the edge.
bool ToneGenerator::schedule(double frame, int hertz) {
  if (pending_count_ == kMaxPendingEdges) return false;
  double start = frame - halfRampFrames();
  start = std::max({start, static_cast<double>(next_frame_), last_ramp_start_});
  pending_[(pending_head_ + pending_count_) % kMaxPendingEdges] = {start, hertz};
  ++pending_count_;
  last_ramp_start_ = start;
  return true;
}

void ToneGenerator::silenceNow() {
  pending_count_ = 0;
  startRamp(static_cast<double>(next_frame_), 0, static_cast<double>(next_frame_));
}

void ToneGenerator::stopNow() {
  pending_count_ = 0;
  level_from_ = level_to_ = 0;
  ramp_start_ = last_ramp_start_ = static_cast<double>(next_frame_);
}

bool ToneGenerator::moveWouldDrop(double frames) const {
  for (std::size_t i = 0; i < pending_count_; ++i) {
    const RampStart& edge = pending_[(pending_head_ + i) % kMaxPendingEdges];
    if (edge.hertz > 0 && edge.frame + frames < static_cast<double>(next_frame_)) return true;
  }
  return false;
}

int ToneGenerator::moveEdges(double frames) {
  const double next = static_cast<double>(next_frame_);
  std::array<RampStart, kMaxPendingEdges> kept{};
  std::size_t count = 0;
  int dropped = 0;
  bool dropping_off = false;
  last_ramp_start_ = ramp_start_;
  for (std::size_t i = 0; i < pending_count_; ++i) {
    RampStart edge = pending_[(pending_head_ + i) % kMaxPendingEdges];
    edge.frame += frames;
    if (edge.hertz > 0) {
      dropping_off = edge.frame < next;
      if (dropping_off) {
        ++dropped;
        continue;
      }
    } else if (dropping_off) {
      dropping_off = false;
      continue;
    }
    edge.frame = std::max({edge.frame, next, last_ramp_start_});
    last_ramp_start_ = edge.frame;
    kept[count++] = edge;
  }
  pending_ = kept;
  pending_head_ = 0;
  pending_count_ = count;
  return dropped;
}

// An edge at `frame` or later has its ramp start at or after half a ramp
// before it.
bool ToneGenerator::takeBack(double frame) {
  const double first_dropped = frame - halfRampFrames();
  std::size_t kept = 0;
  while (kept < pending_count_ &&
         pending_[(pending_head_ + kept) % kMaxPendingEdges].frame < first_dropped) {
    ++kept;
  }
  pending_count_ = kept;
  last_ramp_start_ =
      kept > 0 ? pending_[(pending_head_ + kept - 1) % kMaxPendingEdges].frame : ramp_start_;
  return !toneLeftOn() || schedule(frame, 0);
}

void ToneGenerator::render(std::span<std::int16_t> out) {
  for (std::int16_t& sample : out) {
    const double frame = static_cast<double>(next_frame_);
    while (pending_count_ > 0 && pending_[pending_head_].frame <= frame) {
      const RampStart& next = pending_[pending_head_];
      startRamp(next.frame, next.hertz, frame);
      pending_head_ = (pending_head_ + 1) % kMaxPendingEdges;
      --pending_count_;
    }
    const double level = levelAt(frame);
    const double value = level * peak_ * std::sin(2 * std::numbers::pi * phase_cycles_);
    sample = static_cast<std::int16_t>(std::lround(value));
    phase_cycles_ += cycles_per_frame_;
    phase_cycles_ -= std::floor(phase_cycles_);
    ++next_frame_;
  }
}

bool ToneGenerator::busy() const {
  return pending_count_ > 0 || level_to_ > 0 || levelAt(static_cast<double>(next_frame_)) > 0;
}

bool ToneGenerator::toneLeftOn() const {
  if (pending_count_ == 0) return level_to_ > 0;
  return pending_[(pending_head_ + pending_count_ - 1) % kMaxPendingEdges].hertz > 0;
}

// Raised cosine from level_from_ to level_to_ over one ramp.
double ToneGenerator::levelAt(double frame) const {
  if (frame <= ramp_start_) return level_from_;
  const double x = (frame - ramp_start_) / ramp_frames_;
  if (x >= 1) return level_to_;
  return level_from_ + (level_to_ - level_from_) * (0.5 - 0.5 * std::cos(std::numbers::pi * x));
}

// A new ramp starts from wherever the old one has got to, so edges closer
// together than a ramp still give a smooth level. The frequency changes only
// when a tone starts; a stopping tone keeps its own to the end of its ramp.
// A tone out of silence starts at phase zero at its ramp's start, so every
// tone from the first on has the same shape; `frame` is the one about to be
// rendered.
void ToneGenerator::startRamp(double start_frame, int hertz, double frame) {
  const double level = levelAt(start_frame);
  if (hertz > 0) {
    cycles_per_frame_ = static_cast<double>(hertz) / sample_rate_;
    if (level == 0) {
      phase_cycles_ = (frame - start_frame) * cycles_per_frame_;
      phase_cycles_ -= std::floor(phase_cycles_);
    }
  }
  level_from_ = level;
  ramp_start_ = start_frame;
  level_to_ = hertz > 0 ? 1.0 : 0.0;
  last_ramp_start_ = std::max(last_ramp_start_, start_frame);
}

}  // namespace console
