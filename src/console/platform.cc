#include "console/platform.h"

#include "console/clock.h"
#include "console/pc_console.h"
#include "console/screen.h"
#include "console/speaker_factory.h"
#include "console/terminal.h"
#include "console/terminal_display.h"
#include "console/tty_keyboard.h"

namespace console {

namespace {

// The screen keeps the row count the terminal had at start, never fewer
// than the PC console's 25.
int screenRows(const Terminal& terminal) { return terminal.rows() < 25 ? 25 : terminal.rows(); }

class RealPlatform final : public Platform {
 public:
  RealPlatform()
      : screen_(screenRows(terminal_)),
        display_(terminal_),
        keyboard_(terminal_, [this] { display_.redraw(); }),
        sound_(openSpeaker()),
        console_(screen_, display_, keyboard_, *sound_.speaker, clock_) {}

  ~RealPlatform() override {
    sound_.speaker->silence();
    display_.finish();
  }

  Console& console() override { return console_; }
  std::string notice() const override { return sound_.notice; }

 private:
  // Declaration order is construction order: the terminal first, and it is
  // given back last.
  Terminal terminal_;
  Screen screen_;
  TerminalDisplay display_;
  TtyKeyboard keyboard_;
  OpenedSpeaker sound_;
  SteadyClock clock_;
  PcConsole console_;
};

}  // namespace

std::unique_ptr<Platform> Platform::open() { return std::make_unique<RealPlatform>(); }

}  // namespace console
