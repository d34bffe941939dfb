#include "console/terminal/sound/futex_event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using console::FutexEvent;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

// A notify() that comes before the wait is not lost: the next wait returns
// at once, as notified, however far its deadline.
TEST(FutexEventTest, ANotifyBeforeTheWaitIsKept) {
  FutexEvent event;
  event.notify();
  EXPECT_TRUE(event.waitUntil(steady_clock::now() + std::chrono::hours(1)));
  // Taken: the next wait runs to its deadline.
  EXPECT_FALSE(event.waitUntil(steady_clock::now() + milliseconds(5)));
}

// Without a notify, the wait ends at its deadline and never before it.
TEST(FutexEventTest, TimesOutNotBeforeTheDeadline) {
  FutexEvent event;
  for (int i = 0; i < 5; ++i) {
    const auto deadline = steady_clock::now() + milliseconds(3);
    EXPECT_FALSE(event.waitUntil(deadline));
    EXPECT_GE(steady_clock::now(), deadline);
  }
}

// Two threads hand a turn back and forth through two events, each waiting
// for the other's notify without a deadline: a lost wake-up would hang here
// (and fail the test by its timeout), a false one would break the count.
TEST(FutexEventTest, PingPongAcrossThreadsLosesNoWakeUp) {
  constexpr int kRounds = 20000;
  FutexEvent ping, pong;
  std::atomic<int> turns{0};
  std::thread other([&] {
    for (int i = 0; i < kRounds; ++i) {
      ping.wait();
      turns.fetch_add(1);
      pong.notify();
    }
  });
  int mismatches = 0;
  for (int i = 0; i < kRounds; ++i) {
    ping.notify();
    pong.wait();
    if (turns.load() != i + 1) ++mismatches;
  }
  other.join();
  EXPECT_EQ(mismatches, 0);
}

// Many notifies from other threads while one thread waits: the waiter is
// woken and sees each burst, and every notifier's calls return.
TEST(FutexEventTest, NotifiesFromManyThreadsWakeTheOneWaiter) {
  FutexEvent event;
  std::atomic<bool> done{false};
  std::atomic<int> wakes{0};
  std::thread waiter([&] {
    while (!done.load()) {
      if (event.waitUntil(steady_clock::now() + milliseconds(200))) wakes.fetch_add(1);
    }
  });
  std::thread notifiers[3];
  for (auto& notifier : notifiers) {
    notifier = std::thread([&] {
      for (int i = 0; i < 1000; ++i) event.notify();
    });
  }
  for (auto& notifier : notifiers) notifier.join();
  while (wakes.load() == 0) std::this_thread::yield();
  done.store(true);
  event.notify();
  waiter.join();
  EXPECT_GE(wakes.load(), 1);
}

TEST(FutexEventDeathTest, TwoWaitersAreAProgrammingError) {
  EXPECT_DEATH(
      {
        FutexEvent event;
        std::thread first([&] { event.wait(); });
        std::this_thread::sleep_for(milliseconds(50));
        event.wait();
      },
      "one waiter");
}

}  // namespace
