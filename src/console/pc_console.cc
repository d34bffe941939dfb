#include "console/pc_console.h"

#include <algorithm>

#include "app/exit_codes.h"

namespace console {

namespace {

// How often the end asks the speaker again while it cannot yet say when the
// last moment is heard (a stream still opening), and for how long at most.
constexpr milliseconds kHeardPoll{2};
constexpr milliseconds kHeardWaitLimit{2000};

}  // namespace

PcConsole::PcConsole(Screen& screen, Display& display, Keyboard& keyboard, Speaker& speaker,
                     Clock& clock, TimelineSettings timeline)
    : screen_(screen),
      display_(display),
      keyboard_(keyboard),
      speaker_(speaker),
      clock_(clock),
      timeline_(clock, timeline),
      screen_at_key_(screen) {}

void PcConsole::setTextColour(int number) { screen_.setTextColour(number); }

void PcConsole::setBackgroundColour(int number) { screen_.setBackgroundColour(number); }

void PcConsole::clearScreen() {
  beforeScreenChange();
  screen_.clear();
}

void PcConsole::write(std::string_view text) {
  beforeScreenChange(mayScroll(text.size()));
  screen_.write(text);
  actOnBreakIfPending();
}

void PcConsole::writeLineEnd() {
  beforeScreenChange(mayScroll(Screen::kColumns));
  screen_.lineEnd();
  actOnBreakIfPending();
}

std::uint8_t PcConsole::readKey() {
  showChanges();
  KeyEvent event = keyboard_.read();
  switch (event.kind) {
    case KeyEvent::Kind::kBreak:
      endWithBreak();
    case KeyEvent::Kind::kHangUp:
      // Nobody is left to hear or see the rest.
      speaker_.silence();
      throw ProgramEnd{app::kHangUpExitCode};
    case KeyEvent::Kind::kCode:
      break;
  }
  key_began_at_ = stamp();
  screen_at_key_ = screen_;
  return event.code;
}

bool PcConsole::keyWaiting() { return keyboard_.keyWaiting(); }

void PcConsole::waitForKey() {
  showChanges();
  keyboard_.waitForKey();
}

void PcConsole::toneOn(int hertz) { speaker_.toneOn(hertz, stamp()); }

void PcConsole::toneOff() { speaker_.toneOff(stamp()); }

void PcConsole::pause(std::chrono::milliseconds duration) {
  showChanges();
  stamp();
  if (breakBeforeKey()) endWithBreak();
  sleepUntil(timeline_.moveOn(duration));
}

// True when Ctrl-Break was pressed before the key under way began: it was
// keyed ahead, and the learner pressed Ctrl-Break while the one before was
// sounding.
bool PcConsole::breakBeforeKey() {
  const std::optional<TimePoint> pressed = keyboard_.breakPressedAt();
  return pressed && *pressed < key_began_at_;
}

// A pause of a key keyed ahead wakes on Ctrl-Break until the key begins, so
// that what it stamped is taken back before its moment comes; from then on
// the key is under way and finishes.
void PcConsole::sleepUntil(TimePoint wake) {
  if (key_began_at_ > clock_.now()) {
    keyboard_.sleepUntilOrBreak(std::min(wake, key_began_at_));
    if (breakBeforeKey()) endWithBreak();
    if (wake <= key_began_at_) return;
  }
  clock_.sleepUntil(wake);
}

// The moment for the next output, and every look at the timeline goes
// through here: when it starts again from the present, the speaker is told
// how far it jumped, before any output of the new moment.
TimePoint PcConsole::stamp() {
  const TimePoint end = timeline_.end();
  const TimePoint at = timeline_.now();
  if (at != end && end != TimePoint{}) speaker_.resumed(end, at);
  return at;
}

int PcConsole::finishProgram(int exit_code) {
  actOnBreakIfPending();
  waitUntilEverythingIsHeard();
  speaker_.silence();
  return exit_code;
}

// The Screen is handed over once per moment: changes at the same moment go
// together, and a change at a later moment first hands over the earlier. A
// change that may scroll hands over the Screen as it stood first, so that
// every line leaving the top has been shown and reaches the scrollback.
void PcConsole::beforeScreenChange(bool scrolls) {
  const TimePoint moment = stamp();
  if (screen_changed_ && (moment != changed_at_ || scrolls)) showChanges();
  screen_changed_ = true;
  changed_at_ = moment;
}

// True when writing `cells` at the cursor may move it past the last row.
bool PcConsole::mayScroll(size_t cells) const {
  return screen_.cursorRow() == screen_.rows() - 1 &&
         static_cast<size_t>(screen_.cursorColumn()) + cells >= size_t{Screen::kColumns};
}

void PcConsole::showChanges() {
  if (!screen_changed_) return;
  screen_changed_ = false;
  display_.show(screen_, changed_at_);
}

// The clock catches up with the timeline, and then with the moment its
// last stamp is heard, so that silencing cuts nothing short.
void PcConsole::waitUntilEverythingIsHeard() {
  showChanges();
  const TimePoint last = stamp();
  timeline_.catchUp();
  const TimePoint give_up = clock_.now() + kHeardWaitLimit;
  for (;;) {
    if (std::optional<TimePoint> heard = speaker_.heardAt(last)) {
      clock_.sleepUntil(*heard);
      return;
    }
    if (clock_.now() >= give_up) return;
    clock_.sleepUntil(clock_.now() + kHeardPoll);
  }
}

void PcConsole::actOnBreakIfPending() {
  if (keyboard_.breakPending()) endWithBreak();
}

// A key keyed ahead that had not begun when Ctrl-Break was pressed is
// taken back whole: the outputs withdraw what was stamped from its first
// moment on, the Screen goes back to where it stood when the key was read,
// and the timeline to that moment, the end of the character that was
// sounding, where "^C" then appears. Withdrawn screens of that moment (the
// form of the character before, written as its gap ended) are handed over
// again.
void PcConsole::takeBackKeyAfterBreak() {
  if (!breakBeforeKey()) return;
  speaker_.takeBack(key_began_at_);
  display_.takeBack(key_began_at_);
  screen_ = screen_at_key_;
  timeline_.goBackTo(key_began_at_);
  screen_changed_ = true;
  changed_at_ = key_began_at_;
  key_began_at_ = TimePoint::min();
}

// Ctrl-Break: the keys typed ahead are dropped, "^C" and a line end appear at
// the cursor in the current colours once what came before has been heard, and
// the program ends with app::kBreakExitCode.
void PcConsole::endWithBreak() {
  keyboard_.discardQueued();
  takeBackKeyAfterBreak();
  beforeScreenChange(mayScroll(Screen::kColumns));
  screen_.write("^C");
  screen_.lineEnd();
  waitUntilEverythingIsHeard();
  speaker_.silence();
  throw ProgramEnd{app::kBreakExitCode};
}

}  // namespace console
