#pragma once

#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "console/clock.h"
#include "console/terminal/process/start_thread.h"
#include "console/terminal/sound/mailbox_speaker.h"
#include "console/terminal/sound/sound_notice.h"
#include "console/terminal/sound/sound_timing.h"
#include "console/terminal/sound/thread_priority.h"

namespace console {

/// A speaker whose Player (StreamPlayer for ALSA, ServerPlayer for a sound
/// server) keeps its stream's life on a sound thread of its own, at
/// real-time priority where granted: the thread takes the player's steps
/// until the mailbox stops, waiting where they say, then lets it finish.
/// While no sound server could answer, the player's looks are passed over.
template <typename Player>
class PlayerSpeaker final : public MailboxSpeaker {
 public:
  template <typename Opener>
  PlayerSpeaker(EdgeMailbox& mailbox, SoundTiming timing, Opener open)
      : MailboxSpeaker(mailbox), player_(std::move(open), clock_, mailbox, timing) {
    // A look while no server could answer would load a sound library's
    // modules in vain, at a cost of up to tens of milliseconds of CPU.
    player_.lookOnlyWhen([] { return soundServerMayAnswer(findSoundServerPlaces()); });
  }

  // The mailbox is stopped only by a speaker that took it: one that could
  // not open leaves it, and its waiting edges, to the next kind of speaker.
  ~PlayerSpeaker() override {
    if (!thread_.joinable()) return;
    edges_.stop();
    thread_.join();
  }
  PlayerSpeaker(const PlayerSpeaker&) = delete;
  PlayerSpeaker& operator=(const PlayerSpeaker&) = delete;

  /// Opens the first stream (on the caller's thread, which waits until it
  /// plays) and starts the sound thread on it.
  bool start(std::string& why_not) {
    if (!player_.start(why_not)) return false;
    thread_ = startThread("the sound thread", [this] { run(); });
    return true;
  }

  /// Starts the sound thread without a stream, looking for one until it
  /// opens; silent until then for the reason `why_silent`.
  void keepLooking(std::string why_silent) {
    player_.keepLooking(std::move(why_silent));
    thread_ = startThread("the sound thread", [this] { run(); });
  }

  std::optional<TimePoint> heardAt(TimePoint stamp) override { return player_.heardAt(stamp); }
  std::string lossNotice() const override { return player_.lossNotice(); }

 private:
  void run() {
    raiseToRealTime();
    while (!edges_.stopping()) {
      if (const std::optional<typename Player::Wait> wait = player_.step()) {
        edges_.waitUntil(wait->until);
      }
    }
    player_.finish();
  }

  SteadyClock clock_;
  Player player_;
  std::thread thread_;
};

}  // namespace console
