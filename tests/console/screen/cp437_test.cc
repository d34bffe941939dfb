#include "console/screen/cp437.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>
#include <string_view>

namespace console {
namespace {

// The C library's own code page 437 converter, as an independent reference;
// empty when this C library has none.
std::string referenceUtf8(std::uint8_t byte) {
  iconv_t converter = iconv_open("UTF-8", "CP437");
  if (converter == reinterpret_cast<iconv_t>(-1)) return "";
  char in[1] = {static_cast<char>(byte)};
  char out[8] = {};
  char* in_ptr = in;
  char* out_ptr = out;
  size_t in_left = 1;
  size_t out_left = sizeof out;
  iconv(converter, &in_ptr, &in_left, &out_ptr, &out_left);
  iconv_close(converter);
  return std::string(out, sizeof out - out_left);
}

// Where the program shows a glyph on purpose and the C library's converter
// has a control character: the PC draws bytes 1 to 31 and 127 as pictures,
// and byte 0 as a blank. Written as the glyphs themselves, in byte order.
constexpr std::string_view kControlGlyphs =
    " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼"
    "►◄↕‼¶§▬↨↑↓→←∟↔▲▼";
constexpr std::string_view kDeleteGlyph = "⌂";

// The i-th character of UTF-8 text.
std::string nthCharacter(std::string_view utf8, int n) {
  std::size_t at = 0;
  auto length = [&](std::size_t i) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    return lead < 0x80 ? 1u : lead < 0xE0 ? 2u : lead < 0xF0 ? 3u : 4u;
  };
  for (int i = 0; i < n; ++i) at += length(at);
  return std::string(utf8.substr(at, length(at)));
}

TEST(Cp437Test, EveryByteAsUtf8) {
  if (referenceUtf8(0x80).empty()) GTEST_SKIP() << "no CP437 converter in this C library";
  for (int byte = 0; byte < 256; ++byte) {
    const auto character = static_cast<std::uint8_t>(byte);
    std::string utf8;
    appendCp437AsUtf8(character, utf8);
    const std::string expected = byte < 32     ? nthCharacter(kControlGlyphs, byte)
                                 : byte == 127 ? std::string(kDeleteGlyph)
                                               : referenceUtf8(character);
    EXPECT_EQ(utf8, expected) << "byte " << byte;
  }
}

TEST(Cp437Test, TextConvertsCharacterByCharacter) {
  EXPECT_EQ(cp437ToUtf8("A \xF9- "), "A ∙- ");
  EXPECT_EQ(cp437ToUtf8(std::string_view("\x00\x01\x80\xC4\xFE", 5)), " ☺Ç─■");
  EXPECT_EQ(cp437ToUtf8(""), "");
}

TEST(Cp437Test, ControlBytesShowTheirPcGlyphs) {
  const struct {
    std::uint8_t byte;
    char32_t unicode;
  } cases[] = {{0, U' '},       {1, U'\u263A'},   {7, U'\u2022'}, {13, U'\u266A'}, {27, U'\u2190'},
               {31, U'\u25BC'}, {127, U'\u2302'}, {65, U'A'},     {249, U'\u2219'}};
  for (const auto& c : cases) EXPECT_EQ(cp437ToUnicode(c.byte), c.unicode) << int(c.byte);
}

TEST(Cp437Test, AsciiStandInsArePrintableAndClose) {
  for (int byte = 0; byte < 256; ++byte) {
    char c = cp437ToAscii(static_cast<std::uint8_t>(byte));
    EXPECT_TRUE(c >= 32 && c <= 126) << "byte " << byte;
    if (byte >= 32 && byte < 127) {
      EXPECT_EQ(c, byte);
    }
  }
  const struct {
    std::uint8_t byte;
    char ascii;
  } cases[] = {{249, '.'},  {0x82, 'e'}, {0x80, 'C'}, {0xC4, '-'}, {0xB3, '|'},
               {0xDA, '+'}, {0xDB, '#'}, {0xCD, '='}, {0, ' '},    {255, ' '}};
  for (const auto& c : cases) EXPECT_EQ(cp437ToAscii(c.byte), c.ascii) << int(c.byte);
}

}  // namespace
}  // namespace console
