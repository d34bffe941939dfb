#include "console/browser/browser_console.h"

#include <emscripten.h>

#include "console/browser/browser_clock.h"
#include "console/browser/browser_display.h"
#include "console/browser/browser_keyboard.h"
#include "console/browser/browser_timing.h"
#include "console/browser/web_audio_speaker.h"
#include "console/console_parts.h"

namespace console {

namespace {

// The PC console's rows.
constexpr int kRows = 25;

constexpr TimelineSettings kBrowserTimeline{kBrowserTimelineSlack, kBrowserLookAhead};

class WiredBrowserConsole;
WiredBrowserConsole* open_console = nullptr;

class WiredBrowserConsole final : public BrowserConsole {
 public:
  WiredBrowserConsole()
      : parts_(
            kRows, kBrowserTimeline,
            [] { return std::make_unique<WebAudioSpeaker>(kBrowserToneDelay); },
            [](WebAudioSpeaker&) { return BrowserDisplay(); },
            [](BrowserDisplay&) { return BrowserKeyboard(); }) {
    open_console = this;
  }

  ~WiredBrowserConsole() override {
    parts_.speaker()->silence();
    open_console = nullptr;
  }

  Console& console() override { return parts_.console(); }
  BrowserKeyboard& keyboard() { return parts_.keyboard(); }

 private:
  ConsoleParts<WebAudioSpeaker, BrowserDisplay, BrowserKeyboard, BrowserClock> parts_;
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
