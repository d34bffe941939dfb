/*
 * Releases queued screens in order, asking heard_at_ afresh on each look, so a frame's due moment
 * may shift until takeDue() removes the frame and keeps that moment in last_due_.
 */
#include "console/terminal/display/presentation_queue.h"

#include <algorithm>

namespace console {

std::optional<TimePoint> PresentationQueue::dueAt(const Frame& frame) {
  std::optional<TimePoint> heard = heard_at_(frame.at);
  if (!heard) return std::nullopt;
  const TimePoint due = *heard - lead_;
  // If the last frame taken was due at 500 ms and this one works out at 490, it counts as 500.
  return last_due_ ? std::max(due, *last_due_) : due;
}

std::vector<Screen> PresentationQueue::takeDue(TimePoint now) {
  std::vector<Screen> due;
  while (!frames_.empty()) {
    Frame& front = frames_.front();
    std::optional<TimePoint> at = dueAt(front);
    // A frame stamped 1000 ms and still unheard goes from 3000 on; using now as its due moment
    // holds later frames to that.
    if (!at && now >= front.at + kUnheardLimit) at = now;
    if (!at || *at > now) break;
    last_due_ = *at;
    due.push_back(std::move(front.screen));
    frames_.pop_front();
  }
  return due;
}

void PresentationQueue::takeBack(TimePoint from) {
  std::erase_if(frames_, [from](const Frame& frame) { return frame.at >= from; });
}

std::vector<Screen> PresentationQueue::takeAll() {
  std::vector<Screen> all;
  for (Frame& frame : frames_) all.push_back(std::move(frame.screen));
  frames_.clear();
  return all;
}

std::optional<TimePoint> PresentationQueue::nextLook(TimePoint now, milliseconds poll) {
  if (frames_.empty()) return std::nullopt;
  const Frame& front = frames_.front();
  if (std::optional<TimePoint> at = dueAt(front)) return *at;
  // Once the unheard limit has passed, this gives now rather than a moment gone by.
  return std::max(now, std::min(now + poll, front.at + kUnheardLimit));
}

}  // namespace console
