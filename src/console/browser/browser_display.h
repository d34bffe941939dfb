#pragma once

#include <cstdint>
#include <vector>

#include "console/display.h"

namespace console {

/// Shows the Screen on the page: each show() hands the page the screen as
/// the PC's text memory (character and attribute bytes) with the cursor, and
/// the page draws it on its canvas at the next frame. Made once per run, it
/// first gives the page the code page 437 character set and font.
class BrowserDisplay final : public Display {
 public:
  BrowserDisplay();
  void show(const Screen& screen, TimePoint at) override;
  void takeBack(TimePoint from) override;

 private:
  std::vector<std::uint8_t> text_memory_;
};

}  // namespace console
