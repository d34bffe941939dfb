// Writes the page's constants.js: the numbers the page's scripts share with
// the program, taken from the program's own headers, so that each is
// written once. Built with emscripten for node and run while the page is
// built:
//
//   node page_constants.js SITE/page/constants.js

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "app/exit_codes.h"
#include "console/browser/browser_key_codes.h"
#include "console/browser/browser_timing.h"
#include "console/browser/text_memory.h"
#include "console/keys/pc_keys.h"
#include "console/screen/cp437.h"
#include "console/screen/screen.h"
#include "console/tone_shape.h"
#include "morse/code_table.h"

namespace {

// The shortest text that reads back as `value`.
std::string number(double value) {
  char text[32];
  for (int digits = 1; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    if (std::strtod(text, nullptr) == value) break;
  }
  return text;
}

// A JavaScript string literal of one Unicode character.
std::string character(char32_t unicode) {
  char text[16];
  std::snprintf(text, sizeof text, "'\\u{%x}'", static_cast<unsigned>(unicode));
  return text;
}

// constants.js as it is written: a comment over each group of constants,
// each an ES module export.
class ConstantsFile {
 public:
  explicit ConstantsFile(std::ostream& out) : out_(out) {
    out_ << "// Made by page_constants.cc when the page was built, from the program's\n"
            "// own constants; do not edit.\n";
  }

  void section(std::string_view comment) { out_ << "\n// " << comment << "\n"; }
  void constant(std::string_view name, std::string_view value) {
    out_ << "export const " << name << " = " << value << ";\n";
  }
  void constant(std::string_view name, int value) { constant(name, std::to_string(value)); }
  void constant(std::string_view name, double value) { constant(name, number(value)); }

 private:
  std::ostream& out_;
};

void writeConstants(std::ostream& out) {
  ConstantsFile file(out);
  file.section("The exit code after Ctrl-Break (app/exit_codes.h).");
  file.constant("BREAK_EXIT_CODE", app::kBreakExitCode);

  file.section(
      "Modifier bits as the key mapping takes them (keys/pc_keys.h, browser_key_codes.h).");
  file.constant("SHIFT", console::kShiftKey);
  file.constant("ALT", console::kAltKey);
  file.constant("CTRL", console::kCtrlKey);
  file.constant("ALT_GRAPH", console::kAltGraphKey);

  file.section(
      "The PC's text memory as the program hands it over (text_memory.h): per cell a\n"
      "// character byte, then an attribute byte of blink, background and text colour.");
  file.constant("COLUMNS", console::Screen::kColumns);
  file.constant("BYTES_PER_CELL", console::kTextMemoryBytesPerCell);
  file.constant("ATTRIBUTE_BLINK_BIT", console::kAttributeBlinkBit);
  file.constant("ATTRIBUTE_BACKGROUND_SHIFT", console::kAttributeBackgroundShift);
  file.constant("ATTRIBUTE_BACKGROUND_MASK", console::kAttributeBackgroundMask);
  file.constant("ATTRIBUTE_TEXT_MASK", console::kAttributeTextMask);

  file.section(
      "The glyph that shows a dot in a character's display form, and the blanks that\n"
      "// Space and Tab write (morse/code_table.h).");
  file.constant("DOT_GLYPH", character(console::cp437ToUnicode(morse::kDotGlyph)));
  file.constant("SPACE_BLANKS", morse::layoutBlanks(morse::Layout::kFiveBlanks));
  file.constant("TAB_BLANKS", morse::layoutBlanks(morse::Layout::kTenBlanks));

  file.section(
      "The tone's shape (tone_shape.h): the length of each raised-cosine edge in\n"
      "// seconds, and the full level as a fraction of full scale.");
  file.constant("TONE_RAMP_S", console::kToneRampSeconds);
  file.constant("TONE_AMPLITUDE", console::kToneAmplitude);

  file.section(
      "The page's timeline (browser_timing.h), in milliseconds: how far the program runs\n"
      "// ahead of the clock, how late it may be and keep the rhythm, and the delay from a\n"
      "// burst's first edge to its place on the audio clock.");
  file.constant("LOOK_AHEAD_MS", static_cast<int>(console::kBrowserLookAhead.count()));
  file.constant("TIMELINE_SLACK_MS", static_cast<int>(console::kBrowserTimelineSlack.count()));
  file.constant("TONE_DELAY_MS", static_cast<int>(console::kBrowserToneDelay.count()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: page_constants OUTPUT.js\n";
    return 2;
  }
  std::ofstream out(argv[1]);
  writeConstants(out);
  out.close();
  if (!out) {
    std::cerr << "page_constants: could not write " << argv[1] << "\n";
    return 1;
  }
  return 0;
}
