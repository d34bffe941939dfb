#include "console/browser/browser_console.h"

#include <emscripten.h>

#include "console/browser/browser_clock.h"
#include "console/browser/browser_display.h"
#include "console/browser/browser_keyboard.h"
#include "console/browser/web_audio_speaker.h"
#include "console/pc_console.h"
#include "console/screen/screen.h"

namespace console {

namespace {

// The PC console's rows.
constexpr int kRows = 25;

// The browser's timers, on a busy machine, wake the page tens of
// milliseconds late now and then: the timeline lets the program be up to
// this late and still keep the rhythm. The page's tone player keeps a delay
// longer than this (page/tone_player.js, TONE_DELAY_S).
constexpr milliseconds kBrowserTimelineSlack{40};
// The page draws each screen as soon as it is handed over, so its program
// does not yet run ahead of the clock.
constexpr TimelineSettings kBrowserTimeline{kBrowserTimelineSlack, milliseconds{0}};

class WiredBrowserConsole;
WiredBrowserConsole* open_console = nullptr;

class WiredBrowserConsole final : public BrowserConsole {
 public:
  WiredBrowserConsole()
      : screen_(kRows), console_(screen_, display_, keyboard_, speaker_, clock_, kBrowserTimeline) {
    open_console = this;
  }

  ~WiredBrowserConsole() override {
    speaker_.silence();
    open_console = nullptr;
  }

  Console& console() override { return console_; }
  BrowserKeyboard& keyboard() { return keyboard_; }

 private:
  Screen screen_;
  BrowserDisplay display_;
  BrowserKeyboard keyboard_;
  WebAudioSpeaker speaker_;
  BrowserClock clock_;
  PcConsole console_;
};

}  // namespace

std::unique_ptr<BrowserConsole> BrowserConsole::open() {
  return std::make_unique<WiredBrowserConsole>();
}

}  // namespace console

// The page's keydown handler: one key press for the open console. Returns 1
// when the program took it (the page then keeps it from the browser), 0 when
// it meant nothing or no program runs.
extern "C" EMSCRIPTEN_KEEPALIVE int keywarbler_key_press(const char* key, const char* code,
                                                         int modifiers) {
  if (console::open_console == nullptr) return 0;
  return console::open_console->keyboard().press(key, code, modifiers) ? 1 : 0;
}
