/*
 * Sorts arriving events into a code queue, a break moment and an end flag, and hands them back in
 * order of rank.
 */
#include "console/keys/key_queue.h"

namespace console {

void KeyQueue::add(const std::vector<KeyEvent>& events) {
  for (const KeyEvent& event : events) {
    switch (event.kind) {
      case KeyEvent::Kind::kBreak:
        if (!break_at_) break_at_ = clock_.now();
        break;
      case KeyEvent::Kind::kHangUp:
        ended_ = true;
        break;
      case KeyEvent::Kind::kCode:
        if (codes_.size() < kMaxCodes) codes_.push_back(event.code);
        break;
    }
  }
}

KeyEvent KeyQueue::take() {
  if (break_at_) return {KeyEvent::Kind::kBreak, 0};
  if (ended_) return {KeyEvent::Kind::kHangUp, 0};
  // Taking from an empty deque is undefined, hence the rule that ready() must hold first.
  std::uint8_t code = codes_.front();
  codes_.pop_front();
  return {KeyEvent::Kind::kCode, code};
}

}  // namespace console
