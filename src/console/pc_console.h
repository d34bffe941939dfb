#pragma once

#include "console/clock.h"
#include "console/console.h"
#include "console/display.h"
#include "console/keyboard.h"
#include "console/screen/screen.h"
#include "console/speaker.h"
#include "console/timeline.h"

namespace console {

/// The Console built from its parts: a Screen model shown on a Display, a
/// Keyboard, a Speaker and a Clock. The same class runs the product (real
/// terminal, keyboard and sound) and the tests (fakes on a virtual clock).
///
/// It keeps the program's rhythm on one Timeline that runs ahead of the
/// clock, and stamps every output with its moment there: each tone edge as
/// it is asked for, and the Screen once per moment, handed to the display
/// after every edge of that moment (when the timeline is about to move, at
/// a key read or wait, and at the end). The speaker and the display present
/// them when the moment comes. Every way out but the terminal's loss waits
/// until all that was stamped has been heard and shown.
///
/// Ctrl-Break ends with the character that was sounding when it was
/// pressed: a key keyed ahead that had not begun by the break's moment is
/// taken back (its edges and screens withdrawn before they are heard and
/// seen, the Screen put back as it stood when that key was read), and its
/// pauses wake on the break until it begins.
class PcConsole final : public Console {
 public:
  /// `timeline`: see Timeline; the speaker must keep at least its slack of
  /// delay.
  PcConsole(Screen& screen, Display& display, Keyboard& keyboard, Speaker& speaker, Clock& clock,
            TimelineSettings timeline);

  void setTextColour(int number) override;
  void setBackgroundColour(int number) override;
  void clearScreen() override;
  void write(std::string_view text) override;
  void writeLineEnd() override;

  std::uint8_t readKey() override;
  bool keyWaiting() override;
  void waitForKey() override;

  void toneOn(int hertz) override;
  void toneOff() override;
  void pause(std::chrono::milliseconds duration) override;

  /// The moment on the timeline that the next output is stamped with.
  TimePoint moment() { return timeline_.now(); }

 protected:
  int finishProgram(int exit_code) override;

 private:
  void beforeScreenChange(bool scrolls = false);
  bool mayScroll(size_t cells) const;
  void showChanges();
  void waitUntilEverythingIsHeard();
  TimePoint stamp();
  bool breakBeforeKey();
  void sleepUntil(TimePoint wake);
  void takeBackKeyAfterBreak();
  void actOnBreakIfPending();
  [[noreturn]] void endWithBreak();

  Screen& screen_;
  Display& display_;
  Keyboard& keyboard_;
  Speaker& speaker_;
  Clock& clock_;
  Timeline timeline_;
  // Changes to the Screen not yet handed to the display, and their moment.
  bool screen_changed_ = false;
  TimePoint changed_at_{};
  // The moment the key last read began on the timeline, and the Screen as
  // it stood then, for a Ctrl-Break that takes that key back.
  TimePoint key_began_at_ = TimePoint::min();
  Screen screen_at_key_;
};

}  // namespace console
