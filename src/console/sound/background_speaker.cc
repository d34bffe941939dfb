#include "console/sound/background_speaker.h"

#include <chrono>

#include "console/process/start_thread.h"
#include "console/sound/loss_report.h"
#include "console/sound/sound_notice.h"
#include "console/sound/thread_priority.h"

namespace console {

BackgroundSpeaker::BackgroundSpeaker(SpeakerOpeners openers)
    : openers_(std::move(openers)),
      started_at_(std::chrono::steady_clock::now()),
      thread_(startThread("the sound thread", [this] { run(); })) {}

BackgroundSpeaker::~BackgroundSpeaker() {
  stop_.store(true);
  wake_.notify();
  thread_.join();
}

void BackgroundSpeaker::toneOn(int hertz, TimePoint at) { push({ToneEdge::Kind::kOn, at, hertz}); }
void BackgroundSpeaker::toneOff(TimePoint at) { push({ToneEdge::Kind::kOff, at, 0}); }
void BackgroundSpeaker::silence() { push({ToneEdge::Kind::kSilenceNow, {}, 0}); }

void BackgroundSpeaker::push(const ToneEdge& edge) {
  if (edges_.push(edge)) wake_.notify();
}

std::string BackgroundSpeaker::notice(TimePoint deadline) const {
  while (!chosen_.load()) {
    if (!chosen_event_.waitUntil(deadline) && !chosen_.load()) {
      return stillOpeningNotice(std::chrono::steady_clock::now() - started_at_);
    }
  }
  if (!choice_.notice.empty()) return choice_.notice;
  if (const auto* report = dynamic_cast<const LossReport*>(choice_.speaker.get())) {
    return report->lossNotice();
  }
  return "";
}

// Chooses, then hands edges on until told to stop; the edges queued before
// the stop (the last silence) are handed on first. It runs at the sound's
// priority, so that a busy machine does not hold edges up on their way.
void BackgroundSpeaker::run() {
  choice_ = chooseSpeaker(openers_);
  chosen_.store(true);
  chosen_event_.notify();
  raiseToRealTime();
  Speaker& speaker = *choice_.speaker;
  while (true) {
    const bool stopping = stop_.load();
    while (const ToneEdge* edge = edges_.front()) {
      switch (edge->kind) {
        case ToneEdge::Kind::kOn:
          speaker.toneOn(edge->hertz, edge->at);
          break;
        case ToneEdge::Kind::kOff:
          speaker.toneOff(edge->at);
          break;
        case ToneEdge::Kind::kSilenceNow:
          speaker.silence();
          break;
      }
      edges_.pop();
    }
    if (stopping) break;
    wake_.wait();
  }
}

}  // namespace console
