#include "console/terminal_console.h"

#include "console/clock.h"
#include "console/input/tty_keyboard.h"
#include "console/pc_console.h"
#include "console/screen/screen.h"
#include "console/sound/background_speaker.h"
#include "console/terminal/terminal.h"
#include "console/terminal/terminal_display.h"

namespace console {

namespace {

// The screen keeps the row count the terminal had at start, never fewer
// than the PC console's 25.
int screenRows(const Terminal& terminal) { return terminal.rows() < 25 ? 25 : terminal.rows(); }

class WiredTerminalConsole final : public TerminalConsole {
 public:
  WiredTerminalConsole()
      : screen_(screenRows(terminal_)),
        display_(terminal_),
        keyboard_(terminal_, [this] { display_.redraw(); }),
        console_(screen_, display_, keyboard_, sound_, clock_) {}

  ~WiredTerminalConsole() override {
    sound_.silence();
    display_.finish();
  }

  Console& console() override { return console_; }
  std::string notice() const override { return sound_.notice(); }

 private:
  // Declaration order is construction order: the terminal first, and it is
  // given back last.
  Terminal terminal_;
  Screen screen_;
  TerminalDisplay display_;
  TtyKeyboard keyboard_;
  // Opens the sound output in the background: the title is up at once.
  BackgroundSpeaker sound_;
  SteadyClock clock_;
  PcConsole console_;
};

}  // namespace

std::unique_ptr<TerminalConsole> TerminalConsole::open() {
  return std::make_unique<WiredTerminalConsole>();
}

}  // namespace console
