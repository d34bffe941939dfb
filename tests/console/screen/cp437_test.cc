#include "console/screen/cp437.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

namespace console {
namespace {

std::string utf8Of(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// The C library's own code page 437 converter, as an independent reference
// for the upper half.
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

TEST(Cp437Test, UpperHalfMatchesTheCLibrarysTable) {
  if (referenceUtf8(0x80).empty()) GTEST_SKIP() << "no CP437 converter in this C library";
  for (int byte = 128; byte < 256; ++byte) {
    EXPECT_EQ(utf8Of(cp437ToUnicode(static_cast<std::uint8_t>(byte))),
              referenceUtf8(static_cast<std::uint8_t>(byte)))
        << "byte " << byte;
  }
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
