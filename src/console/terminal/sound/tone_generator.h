#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "console/tone_shape.h"

namespace console {

/// Turns tone edges placed on a sample timeline into 16-bit mono samples: a
/// sine of the edge's frequency, switched on and off through raised-cosine
/// ramps centred on each edge, so that a tone measured at half amplitude
/// lasts exactly from its on edge to its off edge. The oscillator's phase
/// runs on without a break from one sample to the next. Pure: no clock, no
/// I/O, and no allocation, so a sound thread may call it freely.
class ToneGenerator {
 public:
  /// The tone both platforms sound (tone_shape.h), unless told otherwise.
  static constexpr double kDefaultRampSeconds = kToneRampSeconds;
  static constexpr double kDefaultAmplitude = kToneAmplitude;
  /// Edges placed and not yet rendered. A player places each edge as soon
  /// as it takes it, so what waits here is what the program runs ahead of
  /// the clock (a quarter of a second: two or three edges) or, after an
  /// opening, every edge that waited for it, which may be more than this
  /// holds: a player hands over no more than full() allows and keeps the
  /// rest in its own queue until the edges before them have been rendered.
  static constexpr std::size_t kMaxPendingEdges = 64;

  explicit ToneGenerator(int sample_rate, double ramp_seconds = kDefaultRampSeconds,
                         double amplitude = kDefaultAmplitude);

  /// Queues a tone edge at `frame` on the sample timeline (fractions of a
  /// sample allowed), after those already queued: `hertz` > 0 starts or
  /// retunes the tone, 0 stops it. An edge whose ramp would
  /// start before the next frame to render, or before the ramp of the edge
  /// before it, is moved later just enough. Returns false (and drops the
  /// edge) when kMaxPendingEdges are waiting.
  bool schedule(double frame, int hertz);
  /// Drops every queued edge and ramps the tone down from the next frame.
  void silenceNow();
  /// Drops every queued edge and stops the tone at the next frame without a
  /// ramp: for a stream that broke off, whose listener heard it stop there,
  /// and for a new stream, on which the fade of a tone cut off with the old
  /// one would only sound as a click.
  void stopNow();
  /// Moves every queued edge `frames` later (earlier when negative), as
  /// when the stream's link to the timeline is set afresh. A tone-on that
  /// then lies before the next frame to render is dropped with the off after
  /// it, so that no tone sounds in part; an off that does ends the tone from
  /// the next frame. Returns the tone-ons dropped.
  int moveEdges(double frames);
  /// True when moveEdges(frames) would drop a tone-on (and its tone).
  bool moveWouldDrop(double frames) const;
  /// Drops every queued edge at or after `frame` and keeps silence from
  /// there: a tone that sounds then (begun by an edge already rendered)
  /// ramps down at `frame`, or from the next frame when that has passed.
  /// Returns false when that tone's end found no room (kMaxPendingEdges
  /// queued, all before `frame`) and was left out, so that the player can
  /// report it.
  bool takeBack(double frame);
  /// Renders the next out.size() frames.
  void render(std::span<std::int16_t> out);

  /// The frame that the next render() starts with.
  std::int64_t nextFrame() const { return next_frame_; }
  /// Frames from the start of a ramp to its centre, the edge itself.
  double halfRampFrames() const { return ramp_frames_ / 2; }
  /// True when kMaxPendingEdges are waiting: schedule() would drop the next.
  bool full() const { return pending_count_ == kMaxPendingEdges; }
  /// True while anything but silence is sounding or queued.
  bool busy() const;
  /// True when the tone is on after every queued edge: nothing queued ends
  /// it.
  bool toneLeftOn() const;

 private:
  double levelAt(double frame) const;
  void startRamp(double start_frame, int hertz, double frame);

  int sample_rate_;
  double ramp_frames_;
  double peak_;

  std::int64_t next_frame_ = 0;
  double phase_cycles_ = 0;
  double cycles_per_frame_ = 0;

  // The ramp now running (or finished): from level_from_ at ramp_start_ to
  // level_to_ one ramp later.
  double ramp_start_ = 0;
  double level_from_ = 0;
  double level_to_ = 0;

  // A queued edge, held as the frame its ramp starts on.
  struct RampStart {
    double frame;
    int hertz;
  };
  std::array<RampStart, kMaxPendingEdges> pending_{};
  std::size_t pending_head_ = 0;
  std::size_t pending_count_ = 0;
  double last_ramp_start_ = 0;
};

}  // namespace console
