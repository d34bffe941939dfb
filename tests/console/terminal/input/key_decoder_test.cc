#include "console/terminal/input/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using console::KeyDecoder;
using console::KeyEvent;
using console::milliseconds;
using console::TimePoint;

constexpr int kBreak = -1;

// Events as numbers: a key code as itself, a break as kBreak.
std::vector<int> numbers(const std::vector<KeyEvent>& events) {
  std::vector<int> out;
  for (const KeyEvent& e : events)
    out.push_back(e.kind == KeyEvent::Kind::kBreak ? kBreak : e.code);
  return out;
}

// Everything `bytes`, sent at once, give once the decoder has settled.
std::vector<int> decode(const std::string& terminal, const std::string& bytes) {
  KeyDecoder decoder(terminal);
  TimePoint t{};
  std::vector<int> out = numbers(decoder.push(bytes, t));
  std::vector<int> settled = numbers(decoder.settle(t + decoder.waitTime()));
  out.insert(out.end(), settled.begin(), settled.end());
  return out;
}

std::string printable(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == 0x1b) {
      out += "\\e";
    } else if (c < 0x20 || c >= 0x7f) {
      char hex[8];
      snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

struct Case {
  const char* terminal;
  std::string bytes;
  std::vector<int> codes;
};

// What real terminals send for keys, and what the PC keyboard gives for them.
const Case kKeys[] = {
    // Characters and control codes.
    {"xterm-256color", "a", {'a'}},
    {"xterm-256color", "Z~ ", {'Z', '~', ' '}},
    {"xterm-256color", "\r", {13}},
    {"xterm-256color", "\t", {9}},
    {"xterm-256color", "\x7f", {8}},
    {"xterm-256color", "\x08", {8}},
    {"xterm-256color", "\x03", {3}},
    {"xterm-256color", "\x1a", {26}},
    {"xterm-256color", "\x0a\x1d\x1f", {10, 29, 31}},
    {"xterm-256color", std::string("\0", 1), {0, 3}},
    {"xterm-256color", "\x1c", {kBreak}},
    // Cursor and editing keys: the scan codes that the keyer keys as letters.
    {"xterm-256color", "\x1b[A", {0, 72}},
    {"xterm-256color", "\x1bOA", {0, 72}},
    {"xterm-256color", "\x1b[B\x1b[D\x1b[C", {0, 80, 0, 75, 0, 77}},
    {"xterm-256color", "\x1b[H\x1b[F\x1bOH\x1bOF", {0, 71, 0, 79, 0, 71, 0, 79}},
    {"xterm-256color", "\x1b[5~\x1b[6~\x1b[2~\x1b[3~", {0, 73, 0, 81, 0, 82, 0, 83}},
    {"xterm-256color", "\x1b[1;2A", {0, 72}},
    {"xterm-256color", "\x1b[1;5D\x1b[1;5C", {0, 115, 0, 116}},
    {"xterm-256color", "\x1b[1;5H\x1b[1;5F", {0, 119, 0, 117}},
    {"xterm-256color", "\x1b[5;5~\x1b[6;5~", {0, 132, 0, 118}},
    {"xterm-256color", "\x1b[1;3A\x1b[3;3~", {0, 152, 0, 163}},
    {"xterm-256color", "\x1b[Z", {0, 15}},
    {"tmux-256color", "\x1b[1~\x1b[4~", {0, 71, 0, 79}},
    // The keypad in application mode, and its 5 without Num Lock.
    {"xterm-256color", "\x1bOq\x1bOy\x1bOM\x1bOj", {'1', '9', 13, '*'}},
    {"xterm-256color", "\x1b[E", {0, 76}},
    {"linux", "\x1b[1~\x1b[4~", {0, 71, 0, 79}},
    // Function keys.
    {"xterm-256color", "\x1bOP", {0, 59}},
    {"xterm-256color", "\x1b[18~", {0, 65}},
    {"xterm-256color", "\x1b[21~\x1b[23~\x1b[24~", {0, 68, 0, 133, 0, 134}},
    {"xterm-256color", "\x1b[1;2P\x1b[21;2~", {0, 84, 0, 93}},
    {"xterm-256color", "\x1b[1;5P\x1b[21;5~", {0, 94, 0, 103}},
    {"xterm-256color", "\x1b[1;3P\x1b[21;3~", {0, 104, 0, 113}},
    {"xterm-256color",
     "\x1b[23;2~\x1b[24;2~\x1b[23;5~\x1b[24;5~\x1b[23;3~\x1b[24;3~",
     {0, 135, 0, 136, 0, 137, 0, 138, 0, 139, 0, 140}},
    {"tmux-256color", "\x1bOP\x1b[1;2P", {0, 59, 0, 84}},
    {"linux", "\x1b[[A\x1b[[E\x1b[17~", {0, 59, 0, 63, 0, 64}},
    {"xterm-256color", "\x1b[[A", {0, 59}},
    {"linux", "\x1b[25~\x1b[34~", {0, 86, 0, 93}},
    {"rxvt-unicode", "\x1b[11~\x1b[24~", {0, 59, 0, 134}},
    // Alt with letters, digits, - and =: the PC's row-by-row scan codes.
    {"xterm-256color", "\x1bz", {0, 44}},
    {"xterm-256color", "\x1bZ", {0, 44}},
    {"xterm-256color",
     "\x1b"
     "d",
     {0, 32}},
    {"xterm-256color",
     "\x1bq\x1bp\x1b"
     "a\x1bl\x1bm",
     {0, 16, 0, 25, 0, 30, 0, 38, 0, 50}},
    {"xterm-256color",
     "\x1b"
     "1\x1b"
     "9\x1b"
     "0\x1b-\x1b=",
     {0, 120, 0, 128, 0, 129, 0, 130, 0, 131}},
    {"xterm-256color", "\x1b\r\x1b\x7f", {0, 28, 0, 14}},
    {"xterm-256color", "\x1bP", {0, 25}},
    {"xterm-256color", "\x1bX", {0, 45}},
    // Keys reported as CSI u or with xterm's modifyOtherKeys.
    {"xterm-256color", "\x1b[97;5u\x1b[13;5u", {1, 10}},
    {"xterm-256color", "\x1b[27;3;100~", {0, 32}},
    {"xterm-256color", "\x1b[92;5u", {kBreak}},
    // Esc, alone or twice over: each press is an Esc.
    {"xterm-256color", "\x1b", {27}},
    {"xterm-256color", "\x1b\x1b", {27, 27}},
    {"xterm-256color", "\x1b\x1b\x1b", {27, 27, 27}},
    {"xterm-256color", "\x1b\x1bz", {27, 0, 44}},
    // Keys with no PC code vanish whole and leave their neighbours alone.
    {"xterm-256color",
     "a\x1b[1;6P"
     "b",
     {'a', 'b'}},
    {"xterm-256color", "\x1b[1;9A\x1b[1;7A\x1b[1;4A", {}},
    {"xterm-256color", "\x1b\x03\x1b!\x1b]", {}},
    {"xterm-256color", "\x1bO#A\x1bO2P\x1bO5P", {'A', 0, 84, 0, 94}},
    {"xterm-256color", "\x1b\xc3\xa9x", {'x'}},
    // U+009B (C1 CSI) is a non-ASCII character in UTF-8, not a sequence.
    {"xterm-256color",
     "\xc2\x9b"
     "A",
     {'A'}},
    // A control byte inside a sequence cuts it off and counts itself.
    {"xterm-256color", "\x1b[1;\r", {13}},
    {"xterm-256color", "\x1b[1;5\x1b[A", {0, 72}},
    {"xterm-256color", "\x1b[12\x1c", {kBreak}},
    {"xterm-256color", "\x1b]0;title\x1cq", {kBreak, 'q'}},
};

TEST(KeyDecoderTest, TerminalSequencesGiveThePcKeyCodes) {
  for (const Case& c : kKeys) {
    EXPECT_EQ(decode(c.terminal, c.bytes), c.codes)
        << c.terminal << " \"" << printable(c.bytes) << "\"";
  }
}

// Input that is not a key press, or no ASCII key, gives nothing at all.
const std::string kVanishing[] = {
    "\x1b[I",                                // focus in
    "\x1b[O",                                // focus out
    "\x1b[200~",                             // bracketed paste, start
    "\x1b[201~",                             // bracketed paste, end
    "\x1b[99x",                              // unknown CSI
    "\x1b[?1;2c",                            // device attributes report
    "\x1b[12;40R",                           // cursor position report
    "\x1b[?2004;1$y",                        // mode report
    "\x1b[M !!",                             // X10 mouse press
    "\x1b[M\xff\xff\xff",                    // X10 mouse far out, 8-bit coordinates
    "\x1b[<0;12;5M",                         // SGR mouse press
    "\x1b[<0;12;5m",                         // SGR mouse release
    "\x1b[<35;100;40M",                      // SGR mouse motion
    "\x1b]11;rgb:0000/0000/0000\x07",        // OSC reply, BEL
    "\x1b]11;rgb:0000/0000/0000\x1b\\",      // OSC reply, ST
    "\x1bP1$r0m\x1b\\",                      // DCS reply
    "\x1b_Gi=1;OK\x1b\\",                    // APC reply
    "\x1b^privacy\x1b\\",                    // PM
    "\x1bXstring\x1b\\",                     // SOS
    "\x1b[ A",                               // intermediate bytes, which crashed libtermkey
    "\x1b[1$R",                              //
    "\x1b\x1b[##############A",              //
    "\x1b[;72;425u",                         // no key number, which libtermkey misread
    "\x1b[;5~",                              //
    "\x1b[27;5~",                            // modifyOtherKeys without its character
    "\x1b[27~",                              // modifyOtherKeys' number alone
    "\x1b[1:2A",                             // subparameters
    "\x1b[4294967393u",                      // a number beyond any key
    "\x1b[" + std::string(200, '1') + "A",   // overlong parameters
    "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80",  // é € and an emoji
    "\xc3",                                  // cut-off UTF-8
    "\xff\xfe\x80\xbf",                      // bytes that are never UTF-8
    "\xc0\x80\xc1\xbf",                      // overlong two-byte forms
    "\xe0\x80\x80\xf0\x80\x80\x80",          // overlong three- and four-byte forms
    "\xed\xa0\x80",                          // a UTF-16 surrogate
    "\x1b[",                                 // cut off after CSI
    "\x1b[1;5",                              // cut off in the parameters
    "\x1bO",                                 // cut off after SS3
    "\x1b]0;tit",                            // cut-off OSC
};

TEST(KeyDecoderTest, ReportsMouseControlStringsAndNonAsciiVanish) {
  for (const std::string& bytes : kVanishing) {
    EXPECT_EQ(decode("xterm-256color", bytes), std::vector<int>{})
        << '"' << printable(bytes) << '"';
  }
}

TEST(KeyDecoderTest, LoneEscWaitsForTheWaitTimeThenCounts) {
  KeyDecoder decoder("xterm-256color");
  TimePoint t{};
  EXPECT_TRUE(decoder.push("\x1b", t).empty());
  ASSERT_TRUE(decoder.deadline().has_value());
  EXPECT_EQ(*decoder.deadline(), t + decoder.waitTime());
  EXPECT_TRUE(decoder.settle(t + decoder.waitTime() - milliseconds(1)).empty());
  EXPECT_EQ(numbers(decoder.settle(t + decoder.waitTime())), std::vector<int>{27});
  EXPECT_FALSE(decoder.deadline().has_value());
}

TEST(KeyDecoderTest, EscThenALetterInTimeIsAltLetterAndLateIsEscAndLetter) {
  KeyDecoder decoder("xterm-256color");
  TimePoint t{};
  decoder.push("\x1b", t);
  EXPECT_EQ(numbers(decoder.push("z", t + milliseconds(10))), (std::vector<int>{0, 44}));

  decoder.push("\x1b", t);
  EXPECT_EQ(numbers(decoder.settle(t + decoder.waitTime())), std::vector<int>{27});
  EXPECT_EQ(numbers(decoder.push("z", t + decoder.waitTime())), std::vector<int>{'z'});
}

TEST(KeyDecoderTest, SequenceSplitAcrossReadsIsOneKey) {
  const std::string sequences[] = {
      "\x1b[1;5D", "\x1bOP", "\x1b[24;2~", "\x1b[<0;1;1M", "\x1b]11;rgb:0/0/0\x1b\\", "\x1b[M !!"};
  for (const std::string& sequence : sequences) {
    for (std::size_t cut = 1; cut < sequence.size(); ++cut) {
      KeyDecoder decoder("xterm-256color");
      TimePoint t{};
      std::vector<int> codes = numbers(decoder.push(sequence.substr(0, cut), t));
      std::vector<int> rest = numbers(decoder.push(sequence.substr(cut), t + milliseconds(5)));
      codes.insert(codes.end(), rest.begin(), rest.end());
      EXPECT_EQ(codes, decode("xterm-256color", sequence))
          << '"' << printable(sequence) << "\" cut at " << cut;
    }
  }
}

// Inputs on which fuzzing found a fault (a crash in libtermkey, a key read
// from stale state): they must decode the same in one piece and byte by byte.
TEST(KeyDecoderTest, FuzzFindingsDecodeTheSameHoweverTheyAreSplit) {
  const std::string findings[] = {
      "\x1b\x1b[##############A\x1b\x1b\x1b",
      std::string("\0;\xa0[15D\x1b[;72;425u", 17),
      std::string("\x02\x1b[175u\t\0\x02\x1b[175uD\x1b[27;5~\x1b[AD1\x1b[2a7;5", 36),
      "[\xe5\xa4\xca\xfd\xe4\xad\xff\xd3\x01\x1b[27~",
  };
  for (const std::string& bytes : findings) {
    KeyDecoder decoder("xterm-256color");
    TimePoint t{};
    std::vector<int> codes;
    for (char c : bytes) {
      std::vector<int> more = numbers(decoder.push(std::string(1, c), t));
      codes.insert(codes.end(), more.begin(), more.end());
    }
    std::vector<int> settled = numbers(decoder.settle(t + decoder.waitTime()));
    codes.insert(codes.end(), settled.begin(), settled.end());
    EXPECT_EQ(codes, decode("xterm-256color", bytes)) << '"' << printable(bytes) << '"';
  }
}

TEST(KeyDecoderTest, UnknownTerminalStillDecodesXtermSequences) {
  EXPECT_EQ(decode("no-such-terminal", "\x1b[A\x1bOP\x1b[1;2P"),
            (std::vector<int>{0, 72, 0, 59, 0, 84}));
}

}  // namespace
