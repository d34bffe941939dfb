#pragma once

#include "console/speaker.h"
#include "console/terminal/sound/edge_mailbox.h"

namespace console {

/// A speaker that plays on a thread of its own from the mailbox it was
/// handed: each tone edge, silence, take-back and wait of the timeline is
/// queued there, in the order the main thread stamps them.
class MailboxSpeaker : public Speaker {
 public:
  explicit MailboxSpeaker(EdgeMailbox& edges) : edges_(edges) {}

  void toneOn(int hertz, TimePoint at) override { edges_.push({ToneEdge::Kind::kOn, at, hertz}); }
  void toneOff(TimePoint at) override { edges_.push({ToneEdge::Kind::kOff, at, 0}); }
  void silence() override { edges_.push({ToneEdge::Kind::kSilenceNow, {}, 0}); }
  void takeBack(TimePoint from) override { edges_.push({ToneEdge::Kind::kTakeBack, from, 0}); }
  void resumed(TimePoint from, TimePoint to) override {
    edges_.push({ToneEdge::Kind::kResumed, to, 0, from});
  }

 protected:
  EdgeMailbox& edges_;
};

}  // namespace console
