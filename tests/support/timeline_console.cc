/*
 * Stamps calls with the wrapped console's timeline moment, logs them and passes them on. Output
 * calls are noted before they are forwarded, so their stamp is the moment they began; key reads
 * and waits are noted once they return.
 */
#include "support/timeline_console.h"

namespace testing_support {

void TimelineConsole::note(const std::string& what) {
  log.push_back(std::to_string(momentMs()) + " " + what);
}

void TimelineConsole::setTextColour(int number) {
  note("colour " + std::to_string(number));
  inner_.setTextColour(number);
}

void TimelineConsole::setBackgroundColour(int number) {
  note("background " + std::to_string(number));
  inner_.setBackgroundColour(number);
}

void TimelineConsole::clearScreen() {
  note("clear");
  inner_.clearScreen();
}

void TimelineConsole::write(std::string_view text) {
  // Only the log gets UTF-8; the wrapped console still receives the original code page 437 bytes.
  note("write " + toUtf8(text));
  inner_.write(text);
}

void TimelineConsole::writeLineEnd() {
  note("line end");
  inner_.writeLineEnd();
}

std::uint8_t TimelineConsole::readKey() {
  std::uint8_t code = inner_.readKey();
  note("read " + std::to_string(code));
  return code;
}

// Left out of the log, so polling for a key adds no entries.
bool TimelineConsole::keyWaiting() { return inner_.keyWaiting(); }

void TimelineConsole::waitForKey() {
  inner_.waitForKey();
  note("key waiting");
}

void TimelineConsole::toneOn(int hertz) {
  note("tone " + std::to_string(hertz));
  inner_.toneOn(hertz);
}

void TimelineConsole::toneOff() {
  note("off");
  inner_.toneOff();
}

void TimelineConsole::pause(std::chrono::milliseconds duration) { inner_.pause(duration); }

int TimelineConsole::finishProgram(int exit_code) {
  note("end " + std::to_string(exit_code));
  inner_.endProgram(exit_code);
}

std::vector<std::string> TimelineConsole::events() {
  // Works on a copy, so the closing "return" line never enters log and a later call does not find
  // an old one there.
  std::vector<std::string> all = log;
  all.push_back(std::to_string(momentMs()) + " return");
  return all;
}

}  // namespace testing_support
