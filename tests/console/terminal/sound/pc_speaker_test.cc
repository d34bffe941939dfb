#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/input.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "console/terminal/process/emergency.h"
#include "console/terminal/sound/speaker_openers.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// The PC speaker driven through a pipe that stands in for the kernel's
// pcspkr event device: each switch arrives as one EV_SND event.
class PcSpeakerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pipe2(fds_, O_CLOEXEC), 0);
    console::addPcSpeakerEmergencyHook();
    speaker_ = console::makeInputDeviceSpeaker(fds_[1], mailbox_, kTiming);
  }
  void TearDown() override {
    speaker_.reset();
    close(fds_[0]);
  }

  // The next tone the speaker switched to (0 for off), or -1 when none came
  // within a generous timeout.
  int nextTone() { return nextSwitch().hertz; }

  // The same, with the moment it was read: later than the switch itself.
  struct Switch {
    int hertz;
    steady_clock::time_point read_at;
  };
  Switch nextSwitch() {
    pollfd ready{fds_[0], POLLIN, 0};
    if (poll(&ready, 1, 5000) != 1) return {-1, steady_clock::now()};
    input_event event{};
    if (read(fds_[0], &event, sizeof event) != sizeof event) return {-1, steady_clock::now()};
    EXPECT_EQ(event.type, EV_SND);
    EXPECT_EQ(event.code, SND_TONE);
    return {event.value, steady_clock::now()};
  }

  static constexpr console::SoundTiming kTiming{milliseconds(10), milliseconds(200)};
  int fds_[2] = {-1, -1};
  console::EdgeMailbox mailbox_;
  std::unique_ptr<console::Speaker> speaker_;
};

TEST_F(PcSpeakerTest, SwitchesInTheOrderStampedIncludingStampsInThePast) {
  const auto now = steady_clock::now();
  speaker_->toneOn(750, now - milliseconds(5));
  speaker_->toneOff(now + milliseconds(20));
  speaker_->toneOn(1000, now + milliseconds(40));
  speaker_->toneOff(now + milliseconds(60));
  EXPECT_EQ(nextTone(), 750);
  EXPECT_EQ(nextTone(), 0);
  EXPECT_EQ(nextTone(), 1000);
  EXPECT_EQ(nextTone(), 0);
}

// Each switch waits for its stamped moment plus the fixed delay, so that the
// rhythm comes out as stamped. Only "not before" is checked: a busy machine
// may make any switch late, never early. A switch is read after it was made,
// so a read before its moment would prove it early.
TEST_F(PcSpeakerTest, NeverSwitchesBeforeItsMomentPlusTheDelay) {
  const auto now = steady_clock::now();
  const steady_clock::time_point stamps[] = {now - milliseconds(5), now + milliseconds(30),
                                             now + milliseconds(31), now + milliseconds(80)};
  speaker_->toneOn(750, stamps[0]);
  speaker_->toneOff(stamps[1]);
  speaker_->toneOn(600, stamps[2]);
  speaker_->toneOff(stamps[3]);
  const int tones[] = {750, 0, 600, 0};
  for (int i = 0; i < 4; ++i) {
    const Switch made = nextSwitch();
    EXPECT_EQ(made.hertz, tones[i]) << "switch " << i;
    EXPECT_GE(made.read_at, stamps[i] + console::pcSpeakerDelay(kTiming)) << "switch " << i;
  }
}

// Silence stops the tone at once and forgets what was queued: the next
// switch is one made after it, not the tone queued before.
TEST_F(PcSpeakerTest, SilenceStopsAtOnceAndDropsQueuedEdges) {
  const auto now = steady_clock::now();
  speaker_->toneOn(750, now);
  EXPECT_EQ(nextTone(), 750);
  speaker_->toneOff(now + milliseconds(200));
  speaker_->toneOn(600, now + milliseconds(300));
  speaker_->silence();
  EXPECT_EQ(nextTone(), 0);
  speaker_->toneOn(900, steady_clock::now());
  int next = nextTone();
  while (next == 0) next = nextTone();  // the thread may also switch off as it drops
  EXPECT_EQ(next, 900);
}

// A PC speaker sounds on after the process dies: the emergency hook, run
// from a signal handler as the process ends, must switch it off. A child
// process plays the dying program, so this one's hooks stay unused.
TEST_F(PcSpeakerTest, EmergencyHookSwitchesOff) {
  speaker_->toneOn(750, steady_clock::now());
  EXPECT_EQ(nextTone(), 750);
  const pid_t child = fork();
  if (child == 0) {
    console::runEmergencyHooks();
    _exit(0);
  }
  ASSERT_GT(child, 0);
  waitpid(child, nullptr, 0);
  EXPECT_EQ(nextTone(), 0);
}

}  // namespace
