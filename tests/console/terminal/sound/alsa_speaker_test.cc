#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "console/terminal/sound/alsa_stream.h"
#include "console/terminal/sound/edge_mailbox.h"
#include "console/terminal/sound/speaker_openers.h"

namespace {

using console::EdgeMailbox;
using console::TimePoint;
using console::ToneEdge;

constexpr console::SoundTiming kTiming{std::chrono::milliseconds(10),
                                       std::chrono::milliseconds(200)};

// ALSA's "default" device as `definition` says, for the length of a test:
// the configuration is read afresh as it begins and as it ends.
class AlsaDefault {
 public:
  explicit AlsaDefault(const std::string& definition) {
    std::ofstream(path_) << "pcm.!default { " << definition << " }\n";
    if (const char* old = std::getenv("ALSA_CONFIG_PATH")) old_ = old;
    setenv("ALSA_CONFIG_PATH", path_.c_str(), 1);
    console::AlsaStream::rereadConfiguration();
  }
  ~AlsaDefault() {
    if (old_.empty()) {
      unsetenv("ALSA_CONFIG_PATH");
    } else {
      setenv("ALSA_CONFIG_PATH", old_.c_str(), 1);
    }
    console::AlsaStream::rereadConfiguration();
    unlink(path_.c_str());
  }

 private:
  std::string path_ = testing::TempDir() + "alsa-default-" + std::to_string(getpid()) + ".conf";
  std::string old_;
};

// A sound device that cannot open hands the mailbox on untouched: the edges
// that wait in it reach the next kind of speaker, whose thread must not
// find the mailbox stopped.
TEST(AlsaSpeakerTest, ADeviceThatCannotOpenLeavesTheMailboxToTheNextSpeaker) {
  AlsaDefault missing("type hw card 7");
  EdgeMailbox mailbox;
  mailbox.push({ToneEdge::Kind::kOn, TimePoint{} + std::chrono::milliseconds(5), 750});
  std::string why_not;
  EXPECT_EQ(console::openAlsaSpeaker(mailbox, kTiming, why_not), nullptr);
  EXPECT_NE(why_not, "");
  EXPECT_FALSE(mailbox.stopping());
  ASSERT_NE(mailbox.front(), nullptr);
  EXPECT_EQ(mailbox.front()->hertz, 750);
}

// Where nothing answers behind the device (no card, as "default" is with no
// sound server under Debian's configuration) a speaker keeps looking for
// it, and says why nothing sounds meanwhile; a device that no server could
// cure gives none.
TEST(AlsaSpeakerTest, OnlyADeviceWithNothingBehindItIsWaitedFor) {
  const struct {
    const char* definition;
    bool waits;
  } cases[] = {{"type hw card 7", true}, {"type hw card 99", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.definition);
    AlsaDefault device(c.definition);
    EdgeMailbox mailbox;
    std::unique_ptr<console::Speaker> speaker =
        console::openAlsaSpeakerWhenServerComes(mailbox, kTiming, "no sound server found");
    EXPECT_EQ(speaker != nullptr, c.waits);
    if (!speaker) continue;
    EXPECT_EQ(speaker->lossNotice(), "no sound: no sound server found.");
    // Its thread waits out a back-off: the stop must cut it short.
    speaker.reset();
  }
}

}  // namespace
