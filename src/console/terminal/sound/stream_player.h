#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "console/clock.h"
#include "console/terminal/sound/edge_mailbox.h"
#include "console/terminal/sound/edge_placement.h"
#include "console/terminal/sound/edge_scheduler.h"
#include "console/terminal/sound/loss_log.h"
#include "console/terminal/sound/reopening.h"
#include "console/terminal/sound/sound_stream.h"
#include "console/terminal/sound/sound_timing.h"
#include "console/terminal/sound/stream_clock.h"
#include "console/terminal/sound/stream_size.h"
#include "console/terminal/sound/tone_generator.h"

namespace console {

/// The sound thread's work, from the first opening of a stream to the
/// last frame: it takes edges from the mailbox, plays them on streams that
/// `open` makes, and keeps the stream's life (warm-up, idle close, reopen,
/// back-off after a loss) on `clock`. The thread calls step() until the
/// mailbox stops, waiting where step() says, then finish(); tests do the
/// same on a virtual clock with a fake stream. See stream_player.cc.
class StreamPlayer {
 public:
  StreamPlayer(SoundStreamOpener open, Clock& clock, EdgeMailbox& edges, SoundTiming timing);

  /// Opens the first stream and warms it up; false, with the reason, when
  /// it cannot open or fails as it starts.
  bool start(std::string& why_not);
  /// After a start() that found no device (no sound server yet): the steps
  /// go on looking for one with the back-off of a loss, or at once when an
  /// edge comes, and the first opening brings the sound. Until then nothing
  /// sounds, for the reason `why_silent`, which lossNotice() tells.
  void keepLooking(std::string why_silent);
  /// Asked before each opening without a stream: false when nothing could
  /// answer now (no sound server's socket to be seen). The look that the
  /// back-off brings is then passed over as if it had failed, and a key
  /// tries no oftener than every 4 s, so that neither waiting nor typing
  /// costs anything to speak of while no server exists. Without it every
  /// look and every key opens.
  void lookOnlyWhen(std::function<bool()> something_may_answer) {
    reopening_.lookOnlyWhen(std::move(something_may_answer));
  }

  /// What the thread waits for after a step: an edge in the mailbox (or the
  /// stop), or else `until`, when given.
  struct Wait {
    std::optional<TimePoint> until;
  };
  /// One stretch of the life: a period written, or an attempt to open. A
  /// Wait when there is nothing to do but wait.
  std::optional<Wait> step();
  /// After the mailbox stopped: fades out whatever sounds, lets it play out
  /// (a fifth of a second at most) and closes the stream.
  void finish();

  /// See Speaker::heardAt; while the sound is lost, `stamp` itself, since
  /// nothing stamped will be heard then. Any thread.
  std::optional<TimePoint> heardAt(TimePoint stamp) const;
  /// See Speaker::lossNotice. Any thread.
  std::string lossNotice() const { return losses_.notice(); }

  enum class State { kClosed, kOpening, kStreaming, kLost };
  State state() const { return state_; }
  /// The delay from stamp to sound of the present stream, burst included.
  EdgePlacement::Duration delay() const { return scheduler_.delay(); }

 private:
  bool openStream(std::string& why_not);
  void beginWarmUp();
  enum class WarmUp { kGoing, kSettled, kFailed };
  WarmUp warmUpStep(std::string& why_not);
  EdgePlacement::Duration promptLatency() const;
  void fixLatency();
  std::optional<Wait> stepWithoutStream();
  void stream();
  void relink(bool held, std::optional<SoundStream::Queued> report);
  SoundStream::Written writePeriod();
  void keepQueueAsLearnt();
  std::int64_t observe();
  void close(State next);
  void lose(std::string why);
  void beginLoss(std::string why, TimePoint since, bool from_start = false);
  void endLoss();
  void publish();

  SoundStreamOpener open_;
  Clock& clock_;
  EdgeMailbox& edges_;
  const SoundTiming timing_;
  const TimePoint started_at_;

  State state_ = State::kClosed;
  StreamSize size_;
  std::unique_ptr<SoundStream> stream_;
  Reopening reopening_;
  unsigned rate_ = 48000;
  LossLog losses_;
  EdgeScheduler scheduler_;
  std::vector<std::int16_t> samples_;
  // The generator's frame that the present stream started with, and the
  // frames written to it since.
  std::int64_t stream_first_frame_ = 0;
  std::int64_t stream_written_ = 0;
  // While warming up: periods written; and the most the device queued
  // after a write, over the reports the stream clock learns from.
  int warm_up_periods_ = 0;
  std::int64_t most_queued_ = 0;
  // True once a stream has streamed: the device's size is known.
  bool streamed_ = false;
  // The device's last report, from the step that made it.
  std::optional<SoundStream::Queued> last_report_;
  // When the last write into the stream ended well: a step that ends more
  // than the look-ahead after it was held up (a stalled device, a frozen
  // program).
  TimePoint last_progress_{};
  TimePoint last_sound_{};
  // While the sound is lost; written by the sound thread, read by heardAt()
  // on any thread: nothing stamped will be heard then, so nobody waits for
  // it (the end least of all, while the thread may hang closing a stream
  // whose server stopped).
  std::atomic<bool> lost_{false};

  // When the present opening began, and how long the last one took.
  TimePoint opening_from_{};
  EdgePlacement::Duration opening_took_{};
};

}  // namespace console
