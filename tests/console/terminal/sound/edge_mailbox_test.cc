#include "console/terminal/sound/edge_mailbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using console::EdgeMailbox;
using console::TimePoint;
using console::ToneEdge;
using std::chrono::milliseconds;

TimePoint at(int ms) { return TimePoint{} + milliseconds(ms); }
ToneEdge on(int ms) { return {ToneEdge::Kind::kOn, at(ms), 750}; }
ToneEdge off(int ms) { return {ToneEdge::Kind::kOff, at(ms), 0}; }
const ToneEdge kSilence{ToneEdge::Kind::kSilenceNow, {}, 0};

// The oldest edge not yet taken is what holds back the moment a display may
// show; a silence holds back nothing.
TEST(EdgeMailboxTest, TheOldestWaitingStampFollowsWhatIsTaken) {
  EdgeMailbox mailbox;
  EXPECT_EQ(mailbox.oldestWaiting(), std::nullopt);
  mailbox.push(on(100));
  mailbox.push(off(250));
  mailbox.push(kSilence);
  EXPECT_EQ(mailbox.oldestWaiting(), at(100));
  EXPECT_TRUE(mailbox.silenceWaiting());
  mailbox.pop();
  EXPECT_EQ(mailbox.oldestWaiting(), at(250));
  mailbox.pop();
  EXPECT_EQ(mailbox.oldestWaiting(), std::nullopt);
  EXPECT_EQ(mailbox.front()->kind, ToneEdge::Kind::kSilenceNow);
  mailbox.pop();
  EXPECT_FALSE(mailbox.silenceWaiting());
  EXPECT_EQ(mailbox.front(), nullptr);
}

// A take-back waiting tells its moment, so that the consumer drops the
// edges before it that it withdraws; like a silence it holds back no
// moment's answer.
TEST(EdgeMailboxTest, AWaitingTakeBackTellsItsMomentUntilTaken) {
  EdgeMailbox mailbox;
  mailbox.push(off(1750));
  mailbox.push(on(2200));
  EXPECT_EQ(mailbox.takeBackWaiting(), std::nullopt);
  mailbox.push({ToneEdge::Kind::kTakeBack, at(2200), 0});
  EXPECT_EQ(mailbox.takeBackWaiting(), at(2200));
  mailbox.pop();
  mailbox.pop();
  EXPECT_EQ(mailbox.oldestWaiting(), std::nullopt);
  EXPECT_EQ(mailbox.front()->kind, ToneEdge::Kind::kTakeBack);
  mailbox.pop();
  EXPECT_EQ(mailbox.takeBackWaiting(), std::nullopt);
  EXPECT_EQ(mailbox.front(), nullptr);
}

struct Overflow {
  const char* name;
  ToneEdge refused_last;        // pushed after the mailbox is full
  ToneEdge::Kind closing_kind;  // the edge found once the rest is taken
};

// A full mailbox refuses, counts, and refuses until the consumer has taken
// the rest; then one closing edge ends the tone where the last taken edge
// stood (or silences it, when a silence was refused), so that a refused
// tone-off never leaves a tone sounding; after that edges queue again.
TEST(EdgeMailboxTest, AFullMailboxRefusesCountsAndClosesTheTone) {
  const Overflow cases[] = {
      {"a tone-off refused", off(99999), ToneEdge::Kind::kOff},
      {"a silence refused", kSilence, ToneEdge::Kind::kSilenceNow},
  };
  for (const Overflow& c : cases) {
    SCOPED_TRACE(c.name);
    EdgeMailbox mailbox;
    int stamp = 0;
    int last_stamp = 0;
    while (mailbox.push(on(stamp))) last_stamp = stamp++;
    EXPECT_EQ(stamp, static_cast<int>(EdgeMailbox::kCapacity) - 1);
    mailbox.pop();
    EXPECT_FALSE(mailbox.push(c.refused_last)) << "refused until the rest is taken";
    EXPECT_EQ(mailbox.refused(), 2);
    for (std::size_t i = 1; i < EdgeMailbox::kCapacity - 1; ++i) mailbox.pop();
    const ToneEdge* closing = mailbox.front();
    ASSERT_NE(closing, nullptr);
    EXPECT_EQ(closing->kind, c.closing_kind);
    if (c.closing_kind == ToneEdge::Kind::kOff) {
      EXPECT_EQ(closing->at, at(last_stamp));
    }
    EXPECT_EQ(mailbox.silenceWaiting(), c.closing_kind == ToneEdge::Kind::kSilenceNow);
    mailbox.pop();
    EXPECT_EQ(mailbox.front(), nullptr);
    EXPECT_FALSE(mailbox.silenceWaiting());
    EXPECT_TRUE(mailbox.push(on(5)));
    EXPECT_EQ(mailbox.front()->at, at(5));
  }
}

// The display's thread asks for the oldest stamp while the main thread
// pushes and the sound thread takes: the answer is always a stamp that was
// waiting, never older than one already taken. Under ThreadSanitizer
// (make test-tsan) this also checks that the three threads share no plain
// memory.
TEST(EdgeMailboxTest, TheOldestStampIsSafeToAskFromAThirdThread) {
  constexpr int kEdges = 100000;
  EdgeMailbox mailbox;
  std::atomic<int> taken{0};
  std::atomic<bool> done{false};
  std::thread producer([&] {
    for (int i = 1; i <= kEdges; ++i) {
      while (i - taken.load() > 1000) std::this_thread::yield();
      mailbox.push(on(i));
    }
  });
  std::thread consumer([&] {
    while (taken.load() < kEdges) {
      if (const ToneEdge* edge = mailbox.front()) {
        taken.store(static_cast<int>(edge->at.time_since_epoch() / milliseconds(1)));
        mailbox.pop();
      }
    }
    done.store(true);
  });
  int bad = 0;
  while (!done.load()) {
    const int before = taken.load();
    const std::optional<TimePoint> oldest = mailbox.oldestWaiting();
    if (oldest && *oldest < at(before)) ++bad;
  }
  producer.join();
  consumer.join();
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(mailbox.refused(), 0);
}

}  // namespace
