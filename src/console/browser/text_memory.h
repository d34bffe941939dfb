#pragma once

#include <cstdint>
#include <vector>

#include "console/screen/screen.h"

namespace console {

/// The PC attribute byte for a cell's colours: bit 7 blink, bits 6-4 the
/// background, bits 3-0 the text colour. The terminal's default colours,
/// which cells have before the program sets any, are the PC's own light grey
/// on black.
std::uint8_t pcAttribute(const Colours& colours);

/// The Screen as the PC's text memory holds it: per cell its character byte
/// and its attribute byte, row after row.
void fillTextMemory(const Screen& screen, std::vector<std::uint8_t>& memory);

}  // namespace console
