#include "console/screen/cp437.h"

namespace console {

namespace {

// clang-format off
// Bytes 0..31 as the PC shows them (0 is a blank).
constexpr char32_t kLowGlyphs[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18
};

// Bytes 128..255.
constexpr char32_t kHighGlyphs[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// ASCII stand-ins, in the same order as the tables above.
constexpr char kLowAscii[] = " @@****#o#?????*><|!PS-|^v><L-^v";
constexpr char kHighAscii[] =
    "CueaaaaceeeiiiAA"
    "EaAooouuyOUcLYPf"
    "aiounNao?--?"
    "?!<>"
    "###|++++++|+++++"
    "++++-++++++++=++"
    "+++++++++++#####"
    "aBGpSsutFTOd8fen"
    "=+><||/=o..vn2# ";

// clang-format on

static_assert(sizeof kLowAscii == 32 + 1);
static_assert(sizeof kHighAscii == 128 + 1);

}  // namespace

char32_t cp437ToUnicode(std::uint8_t character) {
  if (character < 32) return kLowGlyphs[character];
  if (character == 127) return 0x2302;
  if (character >= 128) return kHighGlyphs[character - 128];
  return character;
}

// Every glyph of code page 437 lies below U+10000, so three bytes are enough.
void appendCp437AsUtf8(std::uint8_t character, std::string& out) {
  const char32_t c = cp437ToUnicode(character);
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    // For example, byte 130 is U+00E9 and becomes C3 A9.
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    // For example, byte 219 is U+2588 and becomes E2 96 88.
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Control codes become glyphs too: a newline (10) comes out as U+25D9, so line breaks must be
// handled before calling this.
std::string cp437ToUtf8(std::string_view text) {
  std::string out;
  // Only a lower bound, since a character may take three bytes.
  out.reserve(text.size());
  for (char c : text) appendCp437AsUtf8(static_cast<std::uint8_t>(c), out);
  return out;
}

char cp437ToAscii(std::uint8_t character) {
  if (character < 32) return kLowAscii[character];
  if (character == 127) return '^';
  // Byte 249, for example, reads index 121, a '.'.
  if (character >= 128) return kHighAscii[character - 128];
  return static_cast<char>(character);
}

}  // namespace console
