#include "console/terminal/sound/background_speaker.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "console/terminal/sound/edge_mailbox.h"

namespace {

using console::BackgroundSpeaker;
using console::EdgeMailbox;
using console::Speaker;
using console::SpeakerOpeners;
using console::TimePoint;

TimePoint at(int ms) { return TimePoint{} + std::chrono::milliseconds(ms); }

// What the chosen speaker was told, one line per call, shared with the test.
struct Heard {
  std::mutex mutex;
  std::vector<std::string> calls;
  void add(std::string call) {
    std::lock_guard<std::mutex> lock(mutex);
    calls.push_back(std::move(call));
  }
};

std::string ms(TimePoint when) {
  return std::to_string(
      std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count());
}

// A speaker that plays on a thread of its own, as the real ones do: its
// calls queue in the mailbox it was opened with, and its thread notes each
// edge as it takes it.
class MailboxSpeaker final : public Speaker {
 public:
  MailboxSpeaker(EdgeMailbox& mailbox, std::shared_ptr<Heard> heard, std::string name,
                 std::string loss = "")
      : mailbox_(mailbox),
        heard_(std::move(heard)),
        name_(std::move(name)),
        loss_(std::move(loss)),
        thread_([this] { run(); }) {}
  ~MailboxSpeaker() override {
    mailbox_.stop();
    thread_.join();
  }
  void toneOn(int hertz, TimePoint when) override {
    mailbox_.push({console::ToneEdge::Kind::kOn, when, hertz});
  }
  void toneOff(TimePoint when) override { mailbox_.push({console::ToneEdge::Kind::kOff, when, 0}); }
  void silence() override { mailbox_.push({console::ToneEdge::Kind::kSilenceNow, {}, 0}); }
  void takeBack(TimePoint from) override {
    mailbox_.push({console::ToneEdge::Kind::kTakeBack, from, 0});
  }
  std::string lossNotice() const override { return loss_; }

 private:
  void run() {
    while (true) {
      const bool stopping = mailbox_.stopping();
      while (const console::ToneEdge* edge = mailbox_.front()) {
        switch (edge->kind) {
          case console::ToneEdge::Kind::kOn:
            heard_->add(name_ + " on " + std::to_string(edge->hertz) + " at " + ms(edge->at));
            break;
          case console::ToneEdge::Kind::kOff:
            heard_->add(name_ + " off at " + ms(edge->at));
            break;
          case console::ToneEdge::Kind::kSilenceNow:
            heard_->add(name_ + " silence");
            break;
          case console::ToneEdge::Kind::kResumed:
            heard_->add(name_ + " resumed at " + ms(edge->at));
            break;
          case console::ToneEdge::Kind::kTakeBack:
            heard_->add(name_ + " taken back from " + ms(edge->at));
            break;
        }
        mailbox_.pop();
      }
      if (stopping) return;
      mailbox_.waitUntil(std::nullopt);
    }
  }

  EdgeMailbox& mailbox_;
  std::shared_ptr<Heard> heard_;
  std::string name_;
  std::string loss_;
  std::thread thread_;
};

// An opener that opens only once the test lets it: the time a real device
// takes to open, made as long as the test needs.
struct HeldOpener {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
};

// Every edge given while the device is still opening reaches it, in order,
// once it is open, and the main thread never waited for it.
TEST(BackgroundSpeakerTest, EdgesGivenWhileTheDeviceOpensAllReachItInOrder) {
  auto heard = std::make_shared<Heard>();
  HeldOpener held;
  SpeakerOpeners openers{
      [&](EdgeMailbox& mailbox, std::string&) -> std::unique_ptr<Speaker> {
        held.released.wait();
        return std::make_unique<MailboxSpeaker>(mailbox, heard, "device");
      },
      [](EdgeMailbox&, std::string&) -> std::unique_ptr<Speaker> { return nullptr; }};
  {
    BackgroundSpeaker speaker(openers);
    speaker.startChoosing();
    speaker.toneOn(750, at(100));
    speaker.toneOff(at(250));
    speaker.toneOn(600, at(400));
    speaker.toneOff(at(850));
    held.release.set_value();
    EXPECT_EQ(speaker.notice(), "");
    speaker.silence();
  }
  EXPECT_EQ(heard->calls, (std::vector<std::string>{"device on 750 at 100", "device off at 250",
                                                    "device on 600 at 400", "device off at 850",
                                                    "device silence"}));
}

// The notice never waits past its deadline for an output that is still
// opening (a sound server that does not answer); an opening that short is
// not worth a word.
TEST(BackgroundSpeakerTest, TheNoticeWaitsForAnOpeningOnlyUntilItsDeadline) {
  HeldOpener held;
  SpeakerOpeners openers{
      [&](EdgeMailbox&, std::string&) -> std::unique_ptr<Speaker> {
        held.released.wait();
        return nullptr;
      },
      [](EdgeMailbox&, std::string&) -> std::unique_ptr<Speaker> { return nullptr; }};
  BackgroundSpeaker speaker(openers);
  speaker.startChoosing();
  EXPECT_EQ(speaker.notice(std::chrono::steady_clock::now() + std::chrono::milliseconds(20)), "");
  EXPECT_FALSE(speaker.opened());
  held.release.set_value();
}

struct Fallback {
  const char* name;
  bool device_opens;
  bool pc_speaker_opens;
  const char* loss;        // what the chosen speaker says of losses
  const char* first_call;  // who hears the tone, or "" for nobody
  const char* expected_notice;
};

// The choice made in the background is the same as in the foreground: the
// device, else the PC speaker, else silence with a notice that gives both
// reasons; a device that lost its sound says so at the end.
TEST(BackgroundSpeakerTest, ChoosesLikeTheForegroundAndReportsWhatWentWrong) {
  const Fallback cases[] = {
      {"device", true, true, "", "device on 750 at 5", ""},
      {"device that lost its sound", true, true, "the sound was lost for part of the run.",
       "device on 750 at 5", "the sound was lost for part of the run."},
      {"PC speaker", false, true, "", "pc on 750 at 5", ""},
      {"nothing", false, false, "", "", "no sound: no device; no PC speaker."},
  };
  for (const Fallback& c : cases) {
    auto heard = std::make_shared<Heard>();
    SpeakerOpeners openers{
        [&](EdgeMailbox& mailbox, std::string& why_not) -> std::unique_ptr<Speaker> {
          if (c.device_opens) {
            return std::make_unique<MailboxSpeaker>(mailbox, heard, "device", c.loss);
          }
          why_not = "no device";
          return nullptr;
        },
        [&](EdgeMailbox& mailbox, std::string& why_not) -> std::unique_ptr<Speaker> {
          if (c.pc_speaker_opens) {
            return std::make_unique<MailboxSpeaker>(mailbox, heard, "pc");
          }
          why_not = "no PC speaker";
          return nullptr;
        }};
    std::string notice;
    {
      BackgroundSpeaker speaker(openers);
      speaker.startChoosing();
      speaker.toneOn(750, at(5));
      notice = speaker.notice();
    }
    EXPECT_EQ(notice, c.expected_notice) << c.name;
    if (*c.first_call == '\0') {
      EXPECT_TRUE(heard->calls.empty()) << c.name;
    } else {
      ASSERT_FALSE(heard->calls.empty()) << c.name;
      EXPECT_EQ(heard->calls.front(), c.first_call) << c.name;
    }
  }
}

}  // namespace
