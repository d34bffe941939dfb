#include "console/keys/key_queue.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/fakes.h"

namespace {

using console::KeyEvent;
using console::KeyQueue;
using testing_support::VirtualClock;
using namespace std::chrono_literals;

constexpr KeyEvent code(std::uint8_t c) { return {KeyEvent::Kind::kCode, c}; }
constexpr KeyEvent kBreak{KeyEvent::Kind::kBreak, 0};
constexpr KeyEvent kEnd{KeyEvent::Kind::kHangUp, 0};

// Takes everything ready, as (kind, code) pairs, stopping at the first
// break or end of input (which stays).
std::vector<std::pair<KeyEvent::Kind, int>> drain(KeyQueue& queue) {
  std::vector<std::pair<KeyEvent::Kind, int>> taken;
  while (queue.ready()) {
    KeyEvent event = queue.take();
    taken.emplace_back(event.kind, event.code);
    if (event.kind != KeyEvent::Kind::kCode) break;
  }
  return taken;
}

class KeyQueueTest : public ::testing::Test {
 protected:
  VirtualClock clock;
  KeyQueue queue{clock};
};

TEST_F(KeyQueueTest, CodesAreTakenInTheOrderTheyCame) {
  EXPECT_FALSE(queue.ready());
  queue.add({code('a'), code(0), code(72)});
  queue.add({code('b')});
  EXPECT_EQ(drain(queue),
            (std::vector<std::pair<KeyEvent::Kind, int>>{{KeyEvent::Kind::kCode, 'a'},
                                                         {KeyEvent::Kind::kCode, 0},
                                                         {KeyEvent::Kind::kCode, 72},
                                                         {KeyEvent::Kind::kCode, 'b'}}));
  EXPECT_FALSE(queue.ready());
}

// A break comes before the codes typed ahead of it, then the end of input,
// each read again and again; clearing the codes leaves both.
TEST_F(KeyQueueTest, BreakThenEndOfInputComeBeforeCodesAndStay) {
  queue.add({code('a'), kEnd, code('b')});
  EXPECT_EQ(queue.take().kind, KeyEvent::Kind::kHangUp);
  EXPECT_EQ(queue.take().kind, KeyEvent::Kind::kHangUp);
  queue.add({code('c'), kBreak});
  EXPECT_EQ(queue.take().kind, KeyEvent::Kind::kBreak);
  EXPECT_EQ(queue.take().kind, KeyEvent::Kind::kBreak);
  queue.clearCodes();
  EXPECT_TRUE(queue.ready());
  EXPECT_TRUE(queue.breakAt().has_value());
  EXPECT_EQ(queue.take().kind, KeyEvent::Kind::kBreak);
}

TEST_F(KeyQueueTest, ClearingDropsTheCodesOnly) {
  queue.add({code('a'), code('b')});
  queue.clearCodes();
  EXPECT_FALSE(queue.ready());
  queue.add({code('c')});
  EXPECT_EQ(queue.take().code, 'c');
}

// The break's moment is the first break's: one pressed again later keeps it.
TEST_F(KeyQueueTest, BreakIsNotedWithTheMomentOfTheFirst) {
  EXPECT_FALSE(queue.breakAt());
  clock.advance(250ms);
  queue.add({code('a'), kBreak});
  const auto first = clock.now();
  clock.advance(400ms);
  queue.add({kBreak});
  ASSERT_TRUE(queue.breakAt());
  EXPECT_EQ(*queue.breakAt(), first);
}

// Beyond the cap codes are dropped, the later ones, but a break still gets
// through.
TEST_F(KeyQueueTest, CodesBeyondTheCapAreDroppedButABreakIsNoted) {
  std::vector<KeyEvent> flood(KeyQueue::kMaxCodes + 5, code('x'));
  flood.back() = code('y');
  queue.add(flood);
  std::size_t count = 0;
  std::uint8_t last = 0;
  while (queue.ready()) {
    last = queue.take().code;
    ++count;
  }
  EXPECT_EQ(count, KeyQueue::kMaxCodes);
  EXPECT_EQ(last, 'x');

  queue.add(flood);
  queue.add({code('z'), kBreak});
  EXPECT_TRUE(queue.breakAt());
  EXPECT_EQ(queue.take().kind, KeyEvent::Kind::kBreak);
}

}  // namespace
