#include "console/terminal_console.h"

#include <algorithm>

#include "console/clock.h"
#include "console/input/tty_keyboard.h"
#include "console/pc_console.h"
#include "console/screen/screen.h"
#include "console/sound/background_speaker.h"
#include "console/sound/speaker_openers.h"
#include "console/terminal/terminal.h"
#include "console/terminal/terminal_display.h"
#include "console/timeline.h"

namespace console {

namespace {

// The screen keeps the row count the terminal had at start, never fewer
// than the PC console's.
int screenRows(const Terminal& terminal) { return std::max(terminal.rows(), Screen::kMinimumRows); }

class WiredTerminalConsole final : public TerminalConsole {
 public:
  WiredTerminalConsole()
      : screen_(screenRows(terminal_)),
        sound_(realSpeakerOpeners(kTerminalTimeline)),
        display_(terminal_, [this](TimePoint at) { return sound_.heardAt(at); }),
        keyboard_(terminal_, [this] { display_.redraw(); }),
        console_(screen_, display_, keyboard_, sound_, clock_, kTerminalTimeline) {}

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
  // Opens the sound output in the background: the title is up at once. The
  // display asks it when each screen's moment is heard, so it outlives the
  // display's presenter.
  BackgroundSpeaker sound_;
  TerminalDisplay display_;
  TtyKeyboard keyboard_;
  SteadyClock clock_;
  PcConsole console_;
};

}  // namespace

// Every emergency hook is added before the first thread starts: the PC
// speaker's here, the terminal's as it is opened, before the keyboard thread.
std::unique_ptr<TerminalConsole> TerminalConsole::open() {
  addPcSpeakerEmergencyHook();
  return std::make_unique<WiredTerminalConsole>();
}

}  // namespace console
