#include "console/terminal/terminal_console.h"

#include <algorithm>

#include "console/clock.h"
#include "console/pc_console.h"
#include "console/screen/screen.h"
#include "console/terminal/display/terminal_display.h"
#include "console/terminal/input/tty_keyboard.h"
#include "console/terminal/process/bounded_end.h"
#include "console/terminal/process/stderr_capture.h"
#include "console/terminal/sound/background_speaker.h"
#include "console/terminal/sound/sound_notice.h"
#include "console/terminal/sound/speaker_openers.h"
#include "console/terminal/tty/terminal.h"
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
        sound_(std::make_unique<BackgroundSpeaker>(realSpeakerOpeners(kTerminalTimeline))),
        // Once finish() has drawn the last frame, the display asks nothing
        // more, so end() may hand the sound away after it.
        display_(terminal_, [this](TimePoint at) { return sound_->heardAt(at); }),
        keyboard_(terminal_, [this] { display_.redraw(); }),
        console_(screen_, display_, keyboard_, *sound_, clock_, kTerminalTimeline) {}

  ~WiredTerminalConsole() override {
    if (sound_) end();
  }

  Console& console() override { return console_; }

  Ending end() override {
    Ending ending;
    sound_->silence();
    display_.finish();
    const TimePoint deadline = std::chrono::steady_clock::now() + kSoundEndBound;
    ending.notice = sound_->notice(deadline);
    const bool opened = sound_->opened();
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (!endWithin(std::move(sound_), std::max(left, std::chrono::milliseconds(0)))) {
      ending.sound_left_open = true;
      if (opened) ending.notice = withOutputLeftOpen(ending.notice, kSoundEndBound);
    }
    return ending;
  }

 private:
  // Declaration order is construction order: the terminal first, and it is
  // given back last; standard error is kept off it from then until just
  // before.
  Terminal terminal_;
  StderrCapture stderr_capture_;
  Screen screen_;
  // Opens the sound output in the background: the title is up at once.
  // Ended by end(), which may leave it to a thread of its own. The display
  // asks it when each screen's moment is heard, so it comes first.
  std::unique_ptr<BackgroundSpeaker> sound_;
  TerminalDisplay display_;
  TtyKeyboard keyboard_;
  SteadyClock clock_;
  PcConsole console_;
};

}  // namespace

// Every emergency hook is added before the first thread starts: the PC
// speaker's here, the terminal's and standard error's as they are taken,
// before the keyboard thread.
std::unique_ptr<TerminalConsole> TerminalConsole::open() {
  addPcSpeakerEmergencyHook();
  return std::make_unique<WiredTerminalConsole>();
}

}  // namespace console
