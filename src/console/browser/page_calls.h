#pragma once

#include <cstdint>

// The few calls from the program into the page's JavaScript (page/*.js),
// which the page hands to the module as Module.page. They all return at
// once except waitForPageKeyPress, which lets the browser run (ASYNCIFY)
// until the page has taken a key press that means something to the program.

namespace console::page {

/// The code page 437 character set: 256 Unicode characters, and 256 glyphs
/// of `glyph_height` bytes, one byte per pixel row, bit 7 leftmost.
void setCharacterSet(const std::uint32_t* unicode, const std::uint8_t* glyphs, int glyph_height);

/// The whole screen as the PC's text memory holds it: per cell a character
/// byte and an attribute byte (bit 7 blink, bits 6-4 background, bits 3-0
/// text colour), row after row.
void showScreen(const std::uint8_t* cells, int rows, int cursor_row, int cursor_column,
                double at_ms);

/// The delay from the first tone edge of a burst to its place on the audio
/// clock, in milliseconds.
void setToneDelay(double delay_ms);

/// A tone edge at `at_ms` on the page's performance.now() clock: on at
/// `hertz`, or off when `hertz` is 0.
void toneEdge(int hertz, double at_ms);

/// Silence at once, dropping the edges still to come.
void silence();

/// Withdraws the tone edges stamped at or after `from_ms` and keeps silence
/// from then (see Speaker::takeBack).
void takeBackTones(double from_ms);

/// Withdraws the screens stamped at or after `from_ms` not yet drawn.
void takeBackScreens(double from_ms);

/// The program begins to wait for a key (the first time in a run: the
/// title screen is complete), whether or not one is already waiting.
void keyWaitBegins();

/// Gives the browser its turn until the page's next key press that the
/// program takes.
void waitForPageKeyPress();

/// The same, but for `ms` at most.
void waitForPageKeyPressWithin(double ms);

}  // namespace console::page
