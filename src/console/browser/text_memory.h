#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "console/screen/screen.h"

namespace console {

/// The PC's text memory: per cell a character byte, then an attribute byte.
inline constexpr int kTextMemoryBytesPerCell = 2;

/// The attribute byte's fields: bit 7 blink, bits 6-4 the background, bits
/// 3-0 the text colour.
inline constexpr int kAttributeBlinkBit = 0x80;
inline constexpr int kAttributeBackgroundShift = 4;
inline constexpr int kAttributeBackgroundMask = 0x7;
inline constexpr int kAttributeTextMask = 0xf;

/// The bytes of text memory that a screen of `rows` rows takes.
constexpr std::size_t textMemoryBytes(int rows) {
  return static_cast<std::size_t>(rows) * Screen::kColumns * kTextMemoryBytesPerCell;
}

/// The PC attribute byte for a cell's colours (see above). The terminal's
/// default colours, which cells have before the program sets any, are the
/// PC's own light grey on black.
std::uint8_t pcAttribute(const Colours& colours);

/// The Screen as the PC's text memory holds it: per cell its character byte
/// and its attribute byte, row after row.
void fillTextMemory(const Screen& screen, std::vector<std::uint8_t>& memory);

}  // namespace console
