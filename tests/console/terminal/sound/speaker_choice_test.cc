#include "console/terminal/sound/speaker_choice.h"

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
  void takeBack(TimePoint) override {}
};

// Openers that succeed or fail as told, noting the order they were tried in
// and handing back the speaker they made.
struct Stubs {
  bool server_opens = false;
  bool device_opens = false;
  bool pc_opens = false;
  bool device_may_come = false;
  std::vector<std::string> tried;
  const Speaker* server = nullptr;
  const Speaker* device = nullptr;
  const Speaker* pc = nullptr;
  const Speaker* waiting = nullptr;
  std::string why_silent;

  SpeakerOpeners openers() {
    return {[this](console::EdgeMailbox&, std::string& why_not) {
              return open("device", device_opens, device, why_not);
            },
            [this](console::EdgeMailbox&, std::string& why_not) {
              return open("pc", pc_opens, pc, why_not);
            },
            [this](console::EdgeMailbox&, const std::string& why) {
              why_silent = why;
              std::string ignored;
              return open("waiting", device_may_come, waiting, ignored);
            },
            [this](console::EdgeMailbox&, std::string& why_not) {
              return open("server", server_opens, server, why_not);
            }};
  }

  std::unique_ptr<Speaker> open(const std::string& name, bool opens, const Speaker*& made,
                                std::string& why_not) {
    tried.push_back(name);
    if (!opens) {
      why_not = "no " + name;
      return nullptr;
    }
    auto speaker = std::make_unique<StubSpeaker>();
    made = speaker.get();
    return speaker;
  }
};

// The sound server in its own protocol first, then ALSA's device. A server
// that may still come is waited for only where the PC speaker cannot sound
// either: on a Linux console the PC speaker sounds at once, where a server
// may never come.
TEST(SpeakerChoiceTest, TheServerThenTheDeviceThenThePcSpeakerThenTheServerToComeThenSilence) {
  struct Case {
    bool server_opens;
    bool device_opens;
    bool pc_opens;
    bool device_may_come;
    std::vector<std::string> tried;
    const char* chosen;  // "device", "pc", "waiting" or "silent"
    std::string notice;
  } cases[] = {
      {true, true, true, true, {"server"}, "server", ""},
      {false, true, true, true, {"server", "device"}, "device", ""},
      {false, true, false, false, {"server", "device"}, "device", ""},
      {false, false, true, true, {"server", "device", "pc"}, "pc", ""},
      {false, false, false, true, {"server", "device", "pc", "waiting"}, "waiting", ""},
      {false,
       false,
       false,
       false,
       {"server", "device", "pc", "waiting"},
       "silent",
       "no sound: no server; no device; no pc."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "server " << c.server_opens << ", device " << c.device_opens << ", pc "
                 << c.pc_opens << ", device may come " << c.device_may_come);
    Stubs stubs;
    stubs.server_opens = c.server_opens;
    stubs.device_opens = c.device_opens;
    stubs.pc_opens = c.pc_opens;
    stubs.device_may_come = c.device_may_come;
    console::EdgeMailbox mailbox;
    SpeakerChoice choice = console::chooseSpeaker(stubs.openers(), mailbox);
    ASSERT_NE(choice.speaker, nullptr);
    EXPECT_EQ(stubs.tried, c.tried);
    const Speaker* chosen = choice.speaker.get();
    const std::string name = chosen == stubs.server    ? "server"
                             : chosen == stubs.device  ? "device"
                             : chosen == stubs.pc      ? "pc"
                             : chosen == stubs.waiting ? "waiting"
                                                       : "silent";
    EXPECT_EQ(name, c.chosen);
    EXPECT_EQ(choice.notice, c.notice);
    // The speaker that waits tells, in its own notice, why nothing sounds.
    if (name == "waiting") {
      EXPECT_EQ(stubs.why_silent, "no server; no device; no pc");
    }
  }
}

}  // namespace
