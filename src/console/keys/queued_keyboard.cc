/*
 * Guards one KeyQueue with a mutex, so that keys can be added while the program reads or sleeps on
 * the queue.
 */
#include "console/keys/queued_keyboard.h"

namespace console {

KeyEvent QueuedKeyboard::read() {
  // Only the program's thread takes from the queue, so what waitForKey()
  // found ready is still there.
  waitForKey();
  // Locked only after the wait, because awaitKey locks the same mutex.
  std::lock_guard lock(mutex_);
  return queue_.take();
}

bool QueuedKeyboard::keyWaiting() {
  std::lock_guard lock(mutex_);
  return queue_.ready();
}

std::optional<TimePoint> QueuedKeyboard::breakPressedAt() {
  std::lock_guard lock(mutex_);
  return queue_.breakAt();
}

void QueuedKeyboard::discardQueued() {
  std::lock_guard lock(mutex_);
  queue_.clearCodes();
}

void QueuedKeyboard::add(const std::vector<KeyEvent>& events) {
  {
    std::lock_guard lock(mutex_);
    queue_.add(events);
  }
  arrived_.notify_all();
}

void QueuedKeyboard::awaitKey() {
  std::unique_lock lock(mutex_);
  arrived_.wait(lock, [this] { return queue_.ready(); });
}

void QueuedKeyboard::awaitBreakUntil(TimePoint deadline) {
  std::unique_lock lock(mutex_);
  // Ordinary keys also notify, but the condition looks only at the break, so they do not end this
  // sleep early.
  arrived_.wait_until(lock, deadline, [this] { return queue_.breakAt().has_value(); });
}

}  // namespace console
