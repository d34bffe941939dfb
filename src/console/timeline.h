#pragma once

#include "console/clock.h"

namespace console {

/// How late the main thread may be on the timeline and still follow it. A
/// speaker that plays stamped edges must keep at least this much delay, so
/// that an edge stamped up to this far in the past still sounds on time.
inline constexpr milliseconds kTimelineSlack{10};

/// How far ahead of the clock the terminal's program runs: each pause
/// returns this long before its moment, so that every tone edge and screen
/// change is stamped well before it is due, and a wake-up bends nothing
/// unless it is later than this and the slack together. Measured with
/// bench/wake_lateness_bench (200 pauses of 150 ms, two runs each, on two
/// cores beside two `yes > /dev/null` and other builds): as root the median
/// wake-up was 5 to 6 ms late and the worst 110 to 112 ms; as an ordinary
/// user without real-time priority the median under 1 ms and the worst 44 to
/// 58 ms. 200 ms allows nearly twice the worst seen. It costs nothing in
/// reaction: a key read with nothing waiting starts the timeline at once,
/// and only keys typed ahead, which wait behind the timeline anyway, are
/// keyed ahead of the clock.
inline constexpr milliseconds kTimelineLookAhead{200};

/// How the program meets the clock: the slack it may fall behind the
/// timeline and still follow it, and how far ahead of the clock it runs.
struct TimelineSettings {
  milliseconds slack;
  milliseconds look_ahead;
};

/// The terminal's: see kTimelineSlack and kTimelineLookAhead.
inline constexpr TimelineSettings kTerminalTimeline{kTimelineSlack, kTimelineLookAhead};

/// The program's rhythm as one line of moments, run ahead of the clock.
/// While the program is busy keying, each pause moves the timeline by its
/// duration from the end of the one before, and blocks only until the
/// look-ahead before that moment: the program stamps its outputs ahead of
/// time and the outputs present them at their moments, so small delays in
/// waking never add up and never bend the rhythm. After a wait for the user
/// (the present more than the slack past the timeline), the timeline starts
/// again from the present.
class Timeline {
 public:
  Timeline(Clock& clock, TimelineSettings settings) : clock_(clock), settings_(settings) {}

  /// The moment the next tone edge, screen change or pause starts.
  TimePoint now();
  /// Where the timeline stands, without moving it to the present.
  TimePoint end() const { return last_; }
  /// Moves the timeline `duration` on from now(), and blocks until the
  /// look-ahead before that moment.
  void pause(milliseconds duration) { clock_.sleepUntil(moveOn(duration)); }
  /// Moves the timeline `duration` on from now() without blocking; returns
  /// the moment pause() would block until.
  TimePoint moveOn(milliseconds duration);
  /// Sets the timeline back to `moment`, one it has passed, when nothing
  /// stamped from then on is kept (see Speaker::takeBack).
  void goBackTo(TimePoint moment) { last_ = moment; }
  /// Blocks until the clock reaches the timeline's moment.
  void catchUp();

 private:
  Clock& clock_;
  TimelineSettings settings_;
  TimePoint last_{};
};

}  // namespace console
