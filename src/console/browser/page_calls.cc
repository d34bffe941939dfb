/*
 * Carries calls from the program to the page's JavaScript object, Module.page. Each call has a
 * JavaScript body and a C++ wrapper in console::page, which keeps the rest of the console free of
 * Emscripten macros. Most calls run to their end at once; the two key waits suspend the program
 * until the page's promise settles. Arrays cross as addresses in the program's memory, and moments
 * as milliseconds.
 */
#include "console/browser/page_calls.h"

#include <emscripten.h>

#include "console/browser/text_memory.h"

// The JavaScript side of each call; Module.page is the page's object.

EM_JS(void, keywarbler_set_character_set,
      (const std::uint32_t* unicode, const std::uint8_t* glyphs, int glyph_height), {
        Module.page.setCharacterSet(HEAPU32.slice(unicode >> 2, (unicode >> 2) + 256),
                                    HEAPU8.slice(glyphs, glyphs + 256 * glyph_height),
                                    glyph_height);
      });

// slice() copies the cells, so the caller may reuse its buffer as soon as this returns, even if
// the page draws the screen later.
EM_JS(void, keywarbler_show_screen,
      (const std::uint8_t* cells, int bytes, int rows, int cursor_row, int cursor_column,
       double at_ms),
      {
        Module.page.showScreen(HEAPU8.slice(cells, cells + bytes), rows, cursor_row, cursor_column,
                               at_ms);
      });

EM_JS(void, keywarbler_set_tone_delay, (double delay_ms), { Module.page.setToneDelay(delay_ms); });

EM_JS(void, keywarbler_tone_edge, (int hertz, double at_ms),
      { Module.page.toneEdge(hertz, at_ms); });

EM_JS(void, keywarbler_silence, (), { Module.page.silence(); });

EM_JS(void, keywarbler_take_back_tones, (double from_ms), { Module.page.takeBackTones(from_ms); });

EM_JS(void, keywarbler_take_back_screens, (double from_ms),
      { Module.page.takeBackScreens(from_ms); });

EM_JS(void, keywarbler_key_wait_begins, (), { Module.page.keyWaitBegins(); });

// The await suspends the C++ caller and lets the browser run its events, among them the key press
// being waited for.
EM_ASYNC_JS(void, keywarbler_wait_for_key_press, (), { await Module.page.nextKeyPress(); });

EM_ASYNC_JS(void, keywarbler_wait_for_key_press_within, (double ms),
            { await Module.page.nextKeyPressWithin(ms); });

namespace console::page {

// Reads 256 code points and 256 times glyph_height bytes, so both arrays must be that long. The
// JavaScript side shifts the address of the code points right by 2 because HEAPU32 counts in
// 4-byte words: address 4096 is index 1024.
void setCharacterSet(const std::uint32_t* unicode, const std::uint8_t* glyphs, int glyph_height) {
  keywarbler_set_character_set(unicode, glyphs, glyph_height);
}

void showScreen(const std::uint8_t* cells, int rows, int cursor_row, int cursor_column,
                double at_ms) {
  // The byte count is worked out from the rows, so cells must hold a full text memory of that many
  // rows.
  keywarbler_show_screen(cells, static_cast<int>(console::textMemoryBytes(rows)), rows, cursor_row,
                         cursor_column, at_ms);
}

void setToneDelay(double delay_ms) { keywarbler_set_tone_delay(delay_ms); }

void toneEdge(int hertz, double at_ms) { keywarbler_tone_edge(hertz, at_ms); }

void silence() { keywarbler_silence(); }

void takeBackTones(double from_ms) { keywarbler_take_back_tones(from_ms); }

void takeBackScreens(double from_ms) { keywarbler_take_back_screens(from_ms); }

void keyWaitBegins() { keywarbler_key_wait_begins(); }

void waitForPageKeyPress() { keywarbler_wait_for_key_press(); }

void waitForPageKeyPressWithin(double ms) { keywarbler_wait_for_key_press_within(ms); }

}  // namespace console::page
