/*
 * Checks the order in which chooseSpeaker tries its openers and the notice it leaves when both
 * fail. Each table row sets up a Stubs whose openers log their names and either make a speaker or
 * give a reason. The chosen speaker is then recognised by its address.
 */
#include "console/sound/speaker_choice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using console::Speaker;
using console::SpeakerChoice;
using console::SpeakerOpeners;
using console::TimePoint;

class StubSpeaker final : public Speaker {
 public:
  void toneOn(int, TimePoint) override {}
  void toneOff(TimePoint) override {}
  void silence() override {}
};

// Openers that succeed or fail as told, noting the order they were tried in
// and handing back the speaker they made.
struct Stubs {
  bool device_opens = false;
  bool pc_opens = false;
  std::vector<std::string> tried;
  // Non-owning, and null until the matching opener succeeds; the speaker itself belongs to whoever
  // holds the returned unique_ptr.
  const Speaker* device = nullptr;
  const Speaker* pc = nullptr;

  SpeakerOpeners openers() {
    // Both openers capture this, so the Stubs object must outlive them.
    return {[this](console::EdgeMailbox&, std::string& why_not) {
              return open("device", device_opens, device, why_not);
            },
            [this](console::EdgeMailbox&, std::string& why_not) {
              return open("pc", pc_opens, pc, why_not);
            }};
  }

  std::unique_ptr<Speaker> open(const std::string& name, bool opens, const Speaker*& made,
                                std::string& why_not) {
    tried.push_back(name);
    if (!opens) {
      // These reasons come back in the notice: "no device" and "no pc" become "no sound: no
      // device; no pc."
      why_not = "no " + name;
      return nullptr;
    }
    auto speaker = std::make_unique<StubSpeaker>();
    // Noted before the return hands ownership away.
    made = speaker.get();
    return speaker;
  }
};

TEST(SpeakerChoiceTest, TheSoundDeviceFirstThenThePcSpeakerThenSilence) {
  struct Case {
    bool device_opens;
    bool pc_opens;
    std::vector<std::string> tried;
    const char* chosen;  // "device", "pc" or "silent"
    std::string notice;
  } cases[] = {
      {true, true, {"device"}, "device", ""},
      {true, false, {"device"}, "device", ""},
      {false, true, {"device", "pc"}, "pc", ""},
      {false, false, {"device", "pc"}, "silent", "no sound: no device; no pc."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "device " << c.device_opens << ", pc " << c.pc_opens);
    Stubs stubs;
    stubs.device_opens = c.device_opens;
    stubs.pc_opens = c.pc_opens;
    console::EdgeMailbox mailbox;
    SpeakerChoice choice = console::chooseSpeaker(stubs.openers(), mailbox);
    // Must hold before the comparison below: a null choice would equal a null stubs.device and
    // pass for "device".
    ASSERT_NE(choice.speaker, nullptr);
    EXPECT_EQ(stubs.tried, c.tried);
    const Speaker* chosen = choice.speaker.get();
    // Silence is a speaker too, one that neither stub made, so it is told by matching neither
    // address.
    const std::string name = chosen == stubs.device ? "device"
                             : chosen == stubs.pc   ? "pc"
                                                    : "silent";
    EXPECT_EQ(name, c.chosen);
    EXPECT_EQ(choice.notice, c.notice);
  }
}

}  // namespace
