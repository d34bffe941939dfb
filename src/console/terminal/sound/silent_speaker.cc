#include "console/terminal/sound/speaker_openers.h"

namespace console {

namespace {

// Plays nothing: the keyer's pauses keep the rhythm without it.
class SilentSpeaker final : public Speaker {
 public:
  void toneOn(int, TimePoint) override {}
  void toneOff(TimePoint) override {}
  void silence() override {}
  void takeBack(TimePoint) override {}
};

}  // namespace

std::unique_ptr<Speaker> makeSilentSpeaker() { return std::make_unique<SilentSpeaker>(); }

}  // namespace console
