#include "console/terminal/process/bounded_end.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <utility>

namespace {

using console::endWithin;

// An object whose destruction waits until the test lets it end, as a sound
// stream's close waits on a server that does not answer; it says when it
// has been destroyed.
struct HeldEnd {
  HeldEnd(std::shared_future<void> released, std::promise<void>& destroyed)
      : released(std::move(released)), destroyed(destroyed) {}
  HeldEnd(const HeldEnd&) = delete;
  HeldEnd& operator=(const HeldEnd&) = delete;
  ~HeldEnd() {
    released.wait();
    destroyed.set_value();
  }

  std::shared_future<void> released;
  std::promise<void>& destroyed;
};

// An end that comes in time is waited for; one that hangs is left after the
// bound to a thread that still holds the object, which ends it once it can.
TEST(BoundedEndTest, WaitsForAnEndInTimeAndLeavesOneThatHangs) {
  for (bool hangs : {false, true}) {
    SCOPED_TRACE(hangs ? "hangs" : "ends at once");
    std::promise<void> release;
    std::promise<void> destroyed;
    std::future<void> destroyed_future = destroyed.get_future();
    auto object = std::make_unique<HeldEnd>(release.get_future().share(), destroyed);
    if (!hangs) release.set_value();

    EXPECT_EQ(endWithin(std::move(object), std::chrono::milliseconds(hangs ? 20 : 10000)), !hangs);
    if (hangs) {
      EXPECT_EQ(destroyed_future.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
      release.set_value();
    }
    EXPECT_EQ(destroyed_future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  }
}

}  // namespace
