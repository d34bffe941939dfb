/*
 * Stands in for keyboard, speaker and display on a shared virtual clock, and turns screens into
 * text for comparison. The keyboard plays a script of timed codes and at most one break, and
 * waiting for a key jumps the clock to the next event instead of sleeping. Speaker and display
 * keep what they were given with its time, and takeBack removes entries from a given moment on,
 * counting those that had already reached the listener or viewer.
 */
#include "support/fakes.h"

#include "console/screen/cp437.h"

namespace testing_support {

void ScriptedKeyboard::type(std::string_view codes, long long at) {
  for (char c : codes) typeCode(static_cast<std::uint8_t>(c), at);
}

// Arrivals are served in the order added, not sorted by time, so a script must add them in time
// order.
void ScriptedKeyboard::typeCode(std::uint8_t code, long long at) {
  arrivals_.push_back({at, code});
}

void ScriptedKeyboard::pressBreak(long long at) { break_at_ = at; }

// A pending break goes ahead of codes already queued. When the script has neither left, the result
// is a hang-up, so a reading loop can end.
console::KeyEvent ScriptedKeyboard::read() {
  waitForKey();
  if (breakPending()) return {console::KeyEvent::Kind::kBreak, 0};
  if (arrivals_.empty()) return {console::KeyEvent::Kind::kHangUp, 0};
  std::uint8_t code = arrivals_.front().code;
  arrivals_.pop_front();
  return {console::KeyEvent::Kind::kCode, code};
}

bool ScriptedKeyboard::keyWaiting() {
  return breakPending() || (!arrivals_.empty() && arrived(arrivals_.front().at));
}

void ScriptedKeyboard::waitForKey() {
  if (keyWaiting()) return;
  long long next = -1;
  if (!arrivals_.empty()) next = arrivals_.front().at;
  // The earlier event wins: with a key at 500 and a break at 300, the clock moves to 300. With no
  // event, next stays -1 and the clock is left alone.
  if (break_at_ >= 0 && (next < 0 || break_at_ < next)) next = break_at_;
  if (next > clock_.elapsedMs()) clock_.advance(milliseconds(next - clock_.elapsedMs()));
}

std::optional<TimePoint> ScriptedKeyboard::breakPressedAt() {
  if (break_at_ < 0 || !arrived(break_at_)) return std::nullopt;
  return TimePoint(milliseconds(break_at_));
}

// A break before the deadline ends the sleep at the moment of the break, and one already pending
// prevents it.
void ScriptedKeyboard::sleepUntilOrBreak(TimePoint deadline) {
  if (breakPending()) return;
  if (break_at_ >= 0 && break_at_ < VirtualClock::msOf(deadline)) {
    clock_.advance(milliseconds(break_at_ - clock_.elapsedMs()));
    return;
  }
  clock_.sleepUntil(deadline);
}

void ScriptedKeyboard::discardQueued() {
  while (!arrivals_.empty() && arrived(arrivals_.front().at)) arrivals_.pop_front();
}

void RecordingSpeaker::takeBack(TimePoint from) {
  const long long from_ms = VirtualClock::msOf(from);
  taken_back_from.push_back(from_ms);
  // Going backwards keeps the indexes still to be visited valid after an erase. The edges and
  // handed_at_ms run in parallel and must lose the same entries.
  for (size_t i = edges.size(); i-- > 0;) {
    if (edges[i].at_ms < from_ms) continue;
    // An edge counts as heard once its delay has passed: stamped 100 with a delay of 20, it has
    // been heard by 120.
    if (edges[i].at_ms + heard_delay.count() <= clock_.elapsedMs()) ++heard_before_taken_back;
    edges.erase(edges.begin() + static_cast<std::ptrdiff_t>(i));
    handed_at_ms.erase(handed_at_ms.begin() + static_cast<std::ptrdiff_t>(i));
  }
  sounding = false;
}

void RecordingDisplay::takeBack(TimePoint from) {
  const long long from_ms = VirtualClock::msOf(from);
  std::erase_if(frames, [&](const Frame& frame) {
    if (frame.at_ms < from_ms) return false;
    // Pictures are judged by the speaker's delay, the same measure as for the tones.
    if (frame.at_ms + speaker_.heard_delay.count() <= clock_.elapsedMs()) ++seen_before_taken_back;
    return true;
  });
}

// The number of edges so far is stored with the picture, which places it in order among the tones.
void RecordingDisplay::show(const console::Screen& screen, TimePoint at) {
  frames.push_back(
      {VirtualClock::msOf(at), clock_.elapsedMs(), speaker_.edges.size(), screenText(screen)});
}

std::string toUtf8(std::string_view cp437) { return console::cp437ToUtf8(cp437); }

std::string rowText(const console::Screen& screen, int row) {
  std::string cells;
  for (int column = 0; column < console::Screen::kColumns; ++column) {
    cells += static_cast<char>(screen.cell(row, column).character);
  }
  return toUtf8(cells);
}

std::string trimmedRow(const console::Screen& screen, int row) {
  std::string text = rowText(screen, row);
  // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole text is
  // erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// Blank rows at the bottom vanish, while those between rows of text remain as empty lines.
std::string screenText(const console::Screen& screen) {
  std::string text;
  for (int row = 0; row < screen.rows(); ++row) text += trimmedRow(screen, row) + '\n';
  text.erase(text.find_last_not_of('\n') + 1);
  return text;
}

}  // namespace testing_support
