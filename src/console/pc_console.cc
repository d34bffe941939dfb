#include "console/pc_console.h"

namespace console {

PcConsole::PcConsole(Screen& screen, Display& display, Keyboard& keyboard, Speaker& speaker,
                     Clock& clock, milliseconds timeline_slack)
    : screen_(screen),
      display_(display),
      keyboard_(keyboard),
      speaker_(speaker),
      timeline_(clock, timeline_slack) {}

void PcConsole::setTextColour(int number) { screen_.setTextColour(number); }

void PcConsole::setBackgroundColour(int number) { screen_.setBackgroundColour(number); }

void PcConsole::clearScreen() {
  screen_.clear();
  display_.show(screen_, stamp());
}

void PcConsole::write(std::string_view text) {
  screen_.write(text);
  display_.show(screen_, stamp());
  actOnBreakIfPending();
}

void PcConsole::writeLineEnd() {
  screen_.lineEnd();
  display_.show(screen_, stamp());
  actOnBreakIfPending();
}

std::uint8_t PcConsole::readKey() {
  KeyEvent event = keyboard_.read();
  switch (event.kind) {
    case KeyEvent::Kind::kBreak:
      endWithBreak();
    case KeyEvent::Kind::kHangUp:
      speaker_.silence();
      throw ProgramEnd{kHangUpExitCode};
    case KeyEvent::Kind::kCode:
      break;
  }
  return event.code;
}

bool PcConsole::keyWaiting() { return keyboard_.keyWaiting(); }

void PcConsole::waitForKey() { keyboard_.waitForKey(); }

void PcConsole::toneOn(int hertz) { speaker_.toneOn(hertz, stamp()); }

void PcConsole::toneOff() { speaker_.toneOff(stamp()); }

void PcConsole::pause(std::chrono::milliseconds duration) { timeline_.pause(duration); }

// The moment for the next output; when the timeline starts again from the
// present, the speaker is told how far it jumped.
TimePoint PcConsole::stamp() {
  const TimePoint end = timeline_.end();
  const TimePoint at = timeline_.now();
  if (at != end && end != TimePoint{}) speaker_.resumed(end, at);
  return at;
}

int PcConsole::finishProgram(int exit_code) {
  actOnBreakIfPending();
  speaker_.silence();
  return exit_code;
}

void PcConsole::actOnBreakIfPending() {
  if (keyboard_.breakPending()) endWithBreak();
}

// Ctrl-Break: the keys typed ahead are dropped, "^C" and a line end appear at
// the cursor in the current colours, and the program ends with kBreakExitCode.
void PcConsole::endWithBreak() {
  keyboard_.discardQueued();
  screen_.write("^C");
  screen_.lineEnd();
  display_.show(screen_, stamp());
  speaker_.silence();
  throw ProgramEnd{kBreakExitCode};
}

}  // namespace console
