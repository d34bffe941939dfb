#pragma once

#include <mutex>
#include <optional>

#include "console/clock.h"
#include "console/terminal/sound/edge_mailbox.h"
#include "console/terminal/sound/edge_placement.h"
#include "console/terminal/sound/loss_log.h"
#include "console/terminal/sound/sound_timing.h"
#include "console/terminal/sound/stream_clock.h"
#include "console/terminal/sound/tone_generator.h"

namespace console {

/// A speaker's edges on their way from the mailbox into a stream's
/// samples, for every kind of stream: taken on the thread that renders
/// (the sound thread, or a sound server's own), those that a take-back
/// withdraws or that came too late to sound whole dropped, the rest placed
/// through the burst's delay (EdgePlacement) on the stream's clock
/// (StreamClock) and rendered by the ToneGenerator. It also keeps the
/// figures heardAt() answers from, for any thread. The player that owns it
/// keeps the stream's life; this keeps what every player does alike.
class EdgeScheduler {
 public:
  using Duration = EdgePlacement::Duration;

  EdgeScheduler(EdgeMailbox& edges, LossLog& losses, SoundTiming timing)
      : edges_(edges), losses_(losses), timing_(timing) {}

  ToneGenerator& generator() { return generator_; }
  const ToneGenerator& generator() const { return generator_; }
  StreamClock& streamClock() { return stream_clock_; }
  const StreamClock& streamClock() const { return stream_clock_; }
  EdgePlacement& placement() { return placement_; }

  /// A stream of `rate` frames a second: a generator for it, when the rate
  /// changed.
  void useRate(unsigned rate);
  /// A new stream plays, `latency` from stamp to sound for an edge taken as
  /// soon as it is stamped.
  void startStream(Duration latency);

  /// True when the thread was held up since `since` for longer than the
  /// look-ahead: the edges stamped more than the look-ahead before `now`
  /// can no longer sound in time, and are dropped whole from then on.
  bool heldSince(TimePoint since, TimePoint now);
  /// With no stream: drops the edges at the front that need none (a
  /// silence, a wait of the timeline, a take-back and what it withdraws,
  /// a stale edge).
  void dropEdgesThatNeedNoStream();
  /// Drops every waiting edge, counting the tones left out: they can no
  /// longer sound in time.
  void dropWaitingEdges();
  /// Hands the waiting edges to the generator, as many as it has room for;
  /// true when there were any. `prompt_latency`: the stream's latency, as a
  /// refined clock has it.
  bool takeEdges(Duration prompt_latency);
  /// The stream's latency is now `latency` (its server asks further
  /// ahead, say): taken up at the next wait of the timeline, so that
  /// nothing placed before it moves.
  void latencyChanged(Duration latency) { new_latency_ = latency; }
  /// After a break, a tone still on stops at once unless the edge that ends
  /// it waits, still to come.
  void stopToneLeftOn();
  /// The stream's link to the timeline was set afresh, every frame heard
  /// `frames` later than before: the placed edges move with it, those now
  /// past dropped whole.
  void moveEdges(double frames);

  /// The delay from stamp to sound of the present stream, burst included.
  Duration delay() const { return placement_.latency() + placement_.burstDelay(); }
  /// Publishes the present stream's figures for heardAt().
  void publishStreaming();
  /// With no stream placing edges: the next edge waits `wait` more than the
  /// latency (for an opening, most likely as long as the last one took).
  void publishWaiting(Duration wait);
  /// See Speaker::heardAt. Any thread.
  std::optional<TimePoint> heardAt(TimePoint stamp) const;

 private:
  bool takeStale(const ToneEdge& edge);

  EdgeMailbox& edges_;
  LossLog& losses_;
  const SoundTiming timing_;
  ToneGenerator generator_{48000};
  StreamClock stream_clock_{48000};
  EdgePlacement placement_;

  // Edges stamped before this could not sound in time: the thread was held
  // up beyond the look-ahead after them. They are dropped whole.
  TimePoint stale_before_ = TimePoint::min();
  // A stale tone-on was dropped: its off goes with it.
  bool dropping_off_ = false;
  // Where the timeline last went on after a wait, and the delay before it.
  TimePoint resumed_at_ = TimePoint::min();
  Duration delay_before_resume_{};
  // A latency to take up at the next wait of the timeline.
  std::optional<Duration> new_latency_;

  // What heardAt() answers from: the delay from stamp to sound, and for
  // stamps before `resumed_at` the one before.
  struct Heard {
    Duration delay{};
    TimePoint resumed_at = TimePoint::min();
    Duration delay_before{};
  };
  mutable std::mutex heard_mutex_;
  Heard heard_;
};

}  // namespace console
