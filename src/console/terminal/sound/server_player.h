#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "console/clock.h"
#include "console/terminal/sound/edge_mailbox.h"
#include "console/terminal/sound/edge_scheduler.h"
#include "console/terminal/sound/loss_log.h"
#include "console/terminal/sound/reopening.h"
#include "console/terminal/sound/server_stream.h"
#include "console/terminal/sound/sound_timing.h"

namespace console {

/// A speaker's sound on a sound server that pulls its frames (PipeWire,
/// PulseAudio): the stream's life, kept by one thread of ours through
/// step(), and the frames themselves, rendered in the server's own cycle
/// through render(), from the edges in the mailbox, each placed by the
/// server's own timing. The life thread calls step() until the mailbox
/// stops, waiting where it says, then finish(); tests do the same on a
/// virtual clock with a fake stream whose cycles they run. See
/// server_player.cc for its states.
///
/// The edges have one consumer at a time: render() while a stream exists,
/// the life thread while none does (a stream once destroyed calls nothing).
class ServerPlayer final : public FrameSource {
 public:
  ServerPlayer(ServerStreamOpener open, Clock& clock, EdgeMailbox& edges, SoundTiming timing);
  ~ServerPlayer() override;
  ServerPlayer(const ServerPlayer&) = delete;
  ServerPlayer& operator=(const ServerPlayer&) = delete;

  /// Opens the first stream; its first cycles then tell when its frames
  /// are heard, and the steps take it on from there. False, with the
  /// reason, when no server answers.
  bool open(std::string& why_not) { return openStream(why_not); }
  /// open(), then the steps on this thread until the stream plays (a
  /// bounded while, waiting on the mailbox); false, with the reason, when
  /// it cannot open or does not start playing.
  bool start(std::string& why_not);
  /// After a start() that found no server: the steps go on looking for one
  /// with the back-off of a loss, or at once when an edge comes; silent
  /// until then for the reason `why_silent`, which lossNotice() tells.
  void keepLooking(std::string why_silent);
  /// Asked before each opening without a stream: false when no server
  /// could answer now (no socket to be seen). The look the back-off brings
  /// is then passed over, and a key tries no oftener than every 4 s.
  void lookOnlyWhen(std::function<bool()> something_may_answer) {
    reopening_.lookOnlyWhen(std::move(something_may_answer));
  }

  /// What the life thread waits for after a step: an edge or a word from
  /// the stream (or the stop), or else `until`, when given.
  struct Wait {
    std::optional<TimePoint> until;
  };
  /// One look at the stream's life; a Wait when there is nothing to do.
  std::optional<Wait> step();
  /// After the mailbox stopped: fades out whatever sounds, lets it play
  /// out (a fifth of a second at most) and closes the stream.
  void finish();

  /// The server's cycle (its own thread): see FrameSource.
  void render(std::span<std::int16_t> out, TimePoint first_heard) override;

  /// See Speaker::heardAt; while the sound is lost, `stamp` itself, since
  /// nothing stamped will be heard then. Any thread.
  std::optional<TimePoint> heardAt(TimePoint stamp) const;
  /// See Speaker::lossNotice. Any thread.
  std::string lossNotice() const { return losses_.notice(); }

  enum class State { kClosed, kStarting, kStreaming, kIdle, kLost };
  State state() const { return state_; }
  /// The delay from stamp to sound of the present stream, burst included.
  /// Only while no cycle runs (tests).
  EdgePlacement::Duration delay() const { return scheduler_.delay(); }

  /// Cycles cut short by a late callback, as render() found them.
  int missedCycles() const { return missed_cycles_.load(std::memory_order_relaxed); }

 private:
  bool openStream(std::string& why_not);
  std::optional<Wait> stepWithoutStream();
  std::optional<Wait> stepStarting();
  std::optional<Wait> stepStreaming();
  std::optional<Wait> stepIdle();
  std::optional<Wait> watchCycles();
  void wakeUp();
  void lose(std::string why);
  void beginLoss(std::string why, TimePoint since, bool from_start = false);
  void settle(TimePoint now);
  void followServer(TimePoint first_heard, TimePoint now, std::size_t frames, bool resumed,
                    bool held);
  void followLead(TimePoint first_heard, TimePoint now);
  EdgePlacement::Duration leadOf(TimePoint first_heard, TimePoint now) const;

  ServerStreamOpener open_;
  Clock& clock_;
  EdgeMailbox& edges_;
  const SoundTiming timing_;
  const TimePoint started_at_;
  LossLog losses_;
  EdgeScheduler scheduler_;

  // The life thread's own.
  State state_ = State::kClosed;
  std::unique_ptr<ServerStream> stream_;
  Reopening reopening_;
  TimePoint opening_from_{};
  EdgePlacement::Duration opening_took_{};
  int missed_cycles_seen_ = 0;
  // Why the last stream was lost, for a start() that fails.
  std::string stream_problem_;

  // Between the life thread and render(): set by one, read by the other.
  // The first cycles have told when frames are heard: render() takes edges.
  std::atomic<bool> settled_{false};
  // No tone for a while: render() takes no edges until the life thread
  // has let the stream idle and woken it again.
  std::atomic<bool> parked_{false};
  // The stream was idle, or has just opened: its next cycle's frames are
  // heard later than the line says, with nothing lost.
  std::atomic<bool> resumed_{false};
  std::atomic<bool> finishing_{false};
  // The stream's timing is the server's own clock (ServerStream).
  std::atomic<bool> exact_timing_{true};
  std::atomic<int> missed_cycles_{0};
  // From stamp to the first frame of a cycle, as the last cycle had it,
  // and that cycle's length: what finish() waits for.
  std::atomic<std::int64_t> last_lead_ns_{0};
  std::atomic<std::int64_t> cycle_ns_{0};
  // While the sound is lost: nothing stamped will be heard then.
  std::atomic<bool> lost_{false};
  // The loss that the life thread began for a stream without cycles, which
  // the cycle that comes again ends.
  std::atomic<bool> stalled_{false};
  // The moment of the last cycle, for the loss that follows it.
  std::atomic<TimePoint::rep> last_cycle_rep_{0};

  // render()'s own while a stream exists, the life thread's otherwise.
  int cycles_ = 0;
  TimePoint last_cycle_at_{};
  TimePoint last_sound_{};
  EdgePlacement::Duration most_lead_{};
  EdgePlacement::Duration latency_{};
  bool silenced_for_finish_ = false;
  // The last cycle was far off the line, by `off_before_` frames.
  bool far_off_before_ = false;
  double off_before_ = 0;
  // A break of reckoned timing came in the middle of a burst: the line is
  // linked afresh once nothing sounds or is placed.
  bool line_waits_ = false;
};

}  // namespace console
