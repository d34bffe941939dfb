#include "console/terminal/terminal_console.h"

#include <algorithm>

#include "console/clock.h"
#include "console/console_parts.h"
#include "console/screen/screen.h"
#include "console/terminal/display/terminal_display.h"
#include "console/terminal/input/tty_keyboard.h"
#include "console/terminal/process/bounded_end.h"
#include "console/terminal/process/stderr_capture.h"
#include "console/terminal/signal_policy.h"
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

// The terminal's keyboard, its thread answering signals as the program does
// (SignalPolicy): a redraw redraws `display`.
TtyKeyboard keyboardOn(Terminal& terminal, TerminalDisplay& display) {
  SignalPolicy policy(terminal.inputFd(), [&display] { display.redraw(); });
  return TtyKeyboard(terminal,
                     [policy](int signal_number) { return policy.answer(signal_number); });
}

class WiredTerminalConsole final : public TerminalConsole {
 public:
  WiredTerminalConsole()
      : parts_(
            screenRows(terminal_), kTerminalTimeline,
            // Opens the sound output in the background: the title is up at
            // once.
            [] {
              return std::make_unique<BackgroundSpeaker>(realSpeakerOpeners(kTerminalTimeline));
            },
            // Once finish() has drawn the last frame, the display asks
            // nothing more, so end() may hand the sound away after it.
            [this](BackgroundSpeaker& sound) {
              return TerminalDisplay(terminal_,
                                     [&sound](TimePoint at) { return sound.heardAt(at); });
            },
            [this](TerminalDisplay& display) { return keyboardOn(terminal_, display); }) {
    // The display's and the keyboard's threads are up with all they need.
    parts_.speaker()->startChoosing();
  }

  ~WiredTerminalConsole() override {
    if (parts_.speaker()) end();
  }

  Console& console() override { return parts_.console(); }

  Ending end() override {
    Ending ending;
    BackgroundSpeaker& sound = *parts_.speaker();
    sound.silence();
    parts_.display().finish();
    const TimePoint deadline = std::chrono::steady_clock::now() + kSoundEndBound;
    ending.notice = sound.notice(deadline);
    const bool opened = sound.opened();
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (!endWithin(parts_.handOverSpeaker(), std::max(left, std::chrono::milliseconds(0)))) {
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
  // The sound is ended by end(), which may leave it to a thread of its own.
  ConsoleParts<BackgroundSpeaker, TerminalDisplay, TtyKeyboard, SteadyClock> parts_;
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
