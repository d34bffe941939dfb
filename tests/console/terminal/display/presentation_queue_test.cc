#include "console/terminal/display/presentation_queue.h"

#include <gtest/gtest.h>

#include <string>

#include "support/fakes.h"

namespace {

using console::PresentationQueue;
using console::Screen;
using console::TimePoint;
using std::chrono::milliseconds;

TimePoint at(long long ms) { return TimePoint{} + milliseconds(ms); }

// A Screen whose first row says `text`, to tell the frames apart.
Screen frame(const char* text) {
  Screen screen(25);
  screen.write(text);
  return screen;
}

// A speaker's answers: each moment heard a set delay after it, changed by
// the test as a sound stream's would be, or unknown while `known` is false.
struct Hearing {
  long long delay_ms = 100;
  bool known = true;
  std::optional<TimePoint> heardAt(TimePoint stamp) const {
    if (!known) return std::nullopt;
    return stamp + milliseconds(delay_ms);
  }
};

struct QueueRig {
  Hearing hearing;
  PresentationQueue queue{[this](TimePoint stamp) { return hearing.heardAt(stamp); },
                          milliseconds(5)};

  // The first rows of the frames due at `now_ms`, joined by '|'.
  std::string dueAt(long long now_ms) {
    std::string rows;
    for (const Screen& screen : queue.takeDue(at(now_ms))) {
      if (!rows.empty()) rows += '|';
      rows += testing_support::trimmedRow(screen, 0);
    }
    return rows;
  }
};

TEST(PresentationQueueTest, EachFrameIsDueItsLeadBeforeItsMomentIsHeard) {
  QueueRig rig;
  rig.queue.push(frame("A"), at(0));
  rig.queue.push(frame("B"), at(150));
  rig.queue.push(frame("C"), at(150));
  EXPECT_EQ(rig.queue.nextLook(at(0), milliseconds(2)), at(95));
  EXPECT_EQ(rig.dueAt(94), "");
  EXPECT_EQ(rig.dueAt(95), "A");
  EXPECT_EQ(rig.queue.nextLook(at(95), milliseconds(2)), at(245));
  // Frames due together leave together, in order.
  EXPECT_EQ(rig.dueAt(400), "B|C");
  EXPECT_TRUE(rig.queue.empty());
  EXPECT_EQ(rig.queue.nextLook(at(400), milliseconds(2)), std::nullopt);
}

// When the sound's delay shrinks (a burst after an opening ends), a later
// frame would be due before the one shown before it: it waits for that one.
TEST(PresentationQueueTest, NoFrameIsDueBeforeTheOneBeforeIt) {
  QueueRig rig;
  rig.hearing.delay_ms = 300;
  rig.queue.push(frame("A"), at(0));
  EXPECT_EQ(rig.dueAt(295), "A");
  rig.hearing.delay_ms = 50;
  rig.queue.push(frame("B"), at(200));
  EXPECT_EQ(rig.queue.nextLook(at(240), milliseconds(2)), at(295));
  EXPECT_EQ(rig.dueAt(296), "B");
}

// While a stream opens nobody knows when a moment is heard: the queue asks
// again at each poll, and a moment that stays unheard is shown all the same.
TEST(PresentationQueueTest, AnUnheardMomentIsPolledAndNeverFreezesTheScreen) {
  QueueRig rig;
  rig.hearing.known = false;
  rig.queue.push(frame("A"), at(0));
  rig.queue.push(frame("B"), at(0));
  EXPECT_EQ(rig.queue.nextLook(at(10), milliseconds(2)), at(12));
  EXPECT_EQ(rig.dueAt(1000), "");
  EXPECT_EQ(rig.queue.nextLook(at(1999), milliseconds(2)), at(2000));
  EXPECT_EQ(rig.dueAt(2000), "A|B");

  rig.queue.push(frame("C"), at(3000));
  EXPECT_EQ(rig.dueAt(3050), "");
  rig.hearing.known = true;
  EXPECT_EQ(rig.dueAt(3094), "");
  EXPECT_EQ(rig.dueAt(3095), "C");
}

// Ctrl-Break's take-back drops the frames from its moment on, those of
// that very moment included, and keeps the ones before.
TEST(PresentationQueueTest, ATakeBackDropsTheFramesFromItsMomentOn) {
  QueueRig rig;
  rig.queue.push(frame("A"), at(1000));
  rig.queue.push(frame("a"), at(2200));
  rig.queue.push(frame("B"), at(2200));
  rig.queue.push(frame("b"), at(2650));
  rig.queue.takeBack(at(2200));
  rig.queue.push(frame("^C"), at(2200));
  EXPECT_EQ(rig.dueAt(5000), "A|^C");
}

TEST(PresentationQueueTest, TakeAllEmptiesItInOrder) {
  QueueRig rig;
  rig.queue.push(frame("A"), at(0));
  rig.queue.push(frame("B"), at(5000));
  std::vector<Screen> all = rig.queue.takeAll();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(testing_support::trimmedRow(all[1], 0), "B");
  EXPECT_TRUE(rig.queue.empty());
}

}  // namespace
