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
/// It keeps the program's rhythm on one Timeline, and stamps each tone edge
/// with its moment there.
class PcConsole final : public Console {
 public:
  /// `timeline_slack`: see Timeline; the speaker must keep at least that
  /// much delay.
  PcConsole(Screen& screen, Display& display, Keyboard& keyboard, Speaker& speaker, Clock& clock,
            milliseconds timeline_slack = kTimelineSlack);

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

  /// Exit code when the terminal goes away under the program.
  static constexpr int kHangUpExitCode = 1;

 protected:
  int finishProgram(int exit_code) override;

 private:
  TimePoint stamp();
  void actOnBreakIfPending();
  [[noreturn]] void endWithBreak();

  Screen& screen_;
  Display& display_;
  Keyboard& keyboard_;
  Speaker& speaker_;
  Timeline timeline_;
};

}  // namespace console
