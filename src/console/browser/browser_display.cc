/*
 * Converts screens and moments into the plain arrays and milliseconds that the page calls take.
 * The constructor sends the character set and font, which come before the first screen.
 */
#include "console/browser/browser_display.h"

#include <array>

#include "console/browser/browser_clock.h"
#include "console/browser/console_font.h"
#include "console/browser/page_calls.h"
#include "console/browser/text_memory.h"
#include "console/screen/cp437.h"

namespace console {

BrowserDisplay::BrowserDisplay() {
  std::array<std::uint32_t, 256> unicode{};
  for (int byte = 0; byte < 256; ++byte) {
    unicode[byte] = cp437ToUnicode(static_cast<std::uint8_t>(byte));
  }
  std::vector<std::uint8_t> glyphs = cp437Glyphs(kConsoleFont);
  // Both arrays are local, which is enough because the call copies them out of the program's
  // memory.
  page::setCharacterSet(unicode.data(), glyphs.data(), kConsoleFont.height);
}

void BrowserDisplay::show(const Screen& screen, TimePoint at) {
  // One buffer is refilled for each screen; the page gets its own copy, so a screen still to be
  // shown is not overwritten.
  fillTextMemory(screen, text_memory_);
  page::showScreen(text_memory_.data(), screen.rows(), screen.cursorRow(), screen.cursorColumn(),
                   pageMilliseconds(at));
}

void BrowserDisplay::takeBack(TimePoint from) { page::takeBackScreens(pageMilliseconds(from)); }

}  // namespace console
