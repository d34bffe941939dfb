#include "console/browser/browser_console.h"

#include <emscripten.h>

#include "console/browser/browser_clock.h"
#include "console/browser/browser_display.h"
#include "console/browser/browser_keyboard.h"
#include "console/browser/web_audio_speaker.h"
#include "console/console_parts.h"

namespace console {

namespace {

// The PC console's rows.
constexpr int kRows = 25;

// The browser's timers, on a busy machine, wake the page up to a few tens
// of milliseconds late (24 ms at most over 80 sleeps beside a dozen busy
// processes on two cores): the program wakes this long before each moment,
// so that every tone edge and screen is stamped before it is due. Less than
// the character gap, so that the last edge of a character has sounded when
// the program acts on Ctrl-Break or ends.
constexpr milliseconds kBrowserLookAhead{200};
// How late past its moment the program may still be and keep the rhythm,
// when a timer fired later than even the look-ahead covers.
constexpr milliseconds kBrowserTimelineSlack{10};
// From the first edge of a burst to its place on the audio clock: the slack,
// and the few milliseconds the audio thread needs to take an edge in time.
constexpr milliseconds kBrowserToneDelay{15};
static_assert(kBrowserTimelineSlack < kBrowserToneDelay,
              "an edge the timeline lets be late must still be placed in time");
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
