#include "console/terminal/sound/background_speaker.h"

#include <chrono>

#include "console/terminal/process/start_thread.h"
#include "console/terminal/sound/sound_notice.h"

namespace console {

BackgroundSpeaker::BackgroundSpeaker(SpeakerOpeners openers)
    : openers_(std::move(openers)), started_at_(std::chrono::steady_clock::now()) {}

void BackgroundSpeaker::startChoosing() {
  thread_ = startThread("the sound thread", [this] { choose(); });
}

// The mailbox stops first, so that a device still opening gives up; the
// chosen speaker then ends its own thread.
BackgroundSpeaker::~BackgroundSpeaker() {
  mailbox_.stop();
  if (thread_.joinable()) thread_.join();
}

// Until the choice is made the edges wait in the mailbox; after it the
// chosen speaker takes them (into the same mailbox, for those that play on
// a thread of their own). Either way they keep their order.
void BackgroundSpeaker::toneOn(int hertz, TimePoint at) {
  if (Speaker* speaker = chosen()) return speaker->toneOn(hertz, at);
  mailbox_.push({ToneEdge::Kind::kOn, at, hertz});
}

void BackgroundSpeaker::toneOff(TimePoint at) {
  if (Speaker* speaker = chosen()) return speaker->toneOff(at);
  mailbox_.push({ToneEdge::Kind::kOff, at, 0});
}

void BackgroundSpeaker::silence() {
  if (Speaker* speaker = chosen()) return speaker->silence();
  mailbox_.push({ToneEdge::Kind::kSilenceNow, {}, 0});
}

void BackgroundSpeaker::takeBack(TimePoint from) {
  if (Speaker* speaker = chosen()) return speaker->takeBack(from);
  mailbox_.push({ToneEdge::Kind::kTakeBack, from, 0});
}

void BackgroundSpeaker::resumed(TimePoint from, TimePoint to) {
  if (Speaker* speaker = chosen()) return speaker->resumed(from, to);
  mailbox_.push({ToneEdge::Kind::kResumed, to, 0, from});
}

std::optional<TimePoint> BackgroundSpeaker::heardAt(TimePoint stamp) {
  if (Speaker* speaker = chosen()) return speaker->heardAt(stamp);
  const std::optional<TimePoint> waiting = mailbox_.oldestWaiting();
  if (waiting && *waiting <= stamp) return std::nullopt;
  return stamp;
}

Speaker* BackgroundSpeaker::chosen() const {
  return chosen_.load(std::memory_order_acquire) ? choice_.speaker.get() : nullptr;
}

std::string BackgroundSpeaker::notice(TimePoint deadline) const {
  while (!chosen_.load()) {
    if (!chosen_event_.waitUntil(deadline) && !chosen_.load()) {
      return stillOpeningNotice(std::chrono::steady_clock::now() - started_at_);
    }
  }
  // Why nothing sounds (only silence is chosen with a notice), or what the
  // chosen speaker says of its losses.
  std::string text = choice_.notice.empty() ? choice_.speaker->lossNotice() : choice_.notice;
  if (const int refused = mailbox_.refused(); refused > 0) {
    text += (text.empty() ? "" : " ") + std::to_string(refused) +
            " tone edges could not wait for the sound device and were left out.";
  }
  return text;
}

void BackgroundSpeaker::choose() {
  choice_ = chooseSpeaker(openers_, mailbox_);
  chosen_.store(true, std::memory_order_release);
  chosen_event_.notify();
}

}  // namespace console
