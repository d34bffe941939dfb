#include "console/terminal/sound/spsc_queue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

namespace {

using console::SpscQueue;

TEST(SpscQueueTest, HoldsOneLessThanItsSizeInOrder) {
  SpscQueue<int, 4> queue;
  EXPECT_EQ(queue.front(), nullptr);
  EXPECT_TRUE(queue.push(1));
  EXPECT_TRUE(queue.push(2));
  EXPECT_TRUE(queue.push(3));
  EXPECT_FALSE(queue.push(4)) << "full at N - 1";
  for (int expected : {1, 2, 3}) {
    ASSERT_NE(queue.front(), nullptr);
    EXPECT_EQ(*queue.front(), expected);
    queue.pop();
  }
  EXPECT_EQ(queue.front(), nullptr);
}

// The sanitizers check every access as it is made, whatever the timing, so a
// tenth of the items (still thousands of wraps) is as strict under them, at a
// tenth of their slowdown.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr std::uint64_t kItemsAcrossThreads = 20000;
#else
constexpr std::uint64_t kItemsAcrossThreads = 200000;
#endif

// One thread adds a numbered stream through a small queue, wrapping it many
// times, while another takes it: every item arrives once, in order, whole.
// Under ThreadSanitizer (make test-tsan) this also checks the memory order
// that hands each item over.
TEST(SpscQueueTest, CarriesEveryItemInOrderAcrossThreads) {
  struct Item {
    std::uint64_t number;
    std::uint64_t check;  // written with the number: a torn item shows
  };
  SpscQueue<Item, 8> queue;
  std::thread producer([&] {
    for (std::uint64_t n = 0; n < kItemsAcrossThreads; ++n) {
      while (!queue.push({n, ~n})) std::this_thread::yield();
    }
  });
  std::uint64_t expected = 0;
  std::uint64_t mismatches = 0;
  while (expected < kItemsAcrossThreads) {
    const Item* item = queue.front();
    if (item == nullptr) {
      std::this_thread::yield();
      continue;
    }
    if (item->number != expected || item->check != ~expected) ++mismatches;
    queue.pop();
    ++expected;
  }
  producer.join();
  EXPECT_EQ(mismatches, 0u);
  EXPECT_EQ(queue.front(), nullptr);
}

TEST(SpscQueueDeathTest, PopOnEmptyIsAProgrammingError) {
  SpscQueue<int, 4> queue;
  EXPECT_DEATH(queue.pop(), "empty");
}

}  // namespace
