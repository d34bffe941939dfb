#include "console/terminal/input/key_decoder.h"

#include <termkey.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "console/keys/pc_keys.h"
#include "console/terminal/input/pc_key_codes.h"

// The decoder frames the byte stream itself and hands libtermkey only whole
// escape sequences, one at a time. libtermkey knows what the sequences mean
// (xterm's modifier parameters, the terminfo key strings of the terminal in
// use); the framing makes sure that no part of a sequence ever comes out as
// Esc or letters, whatever libtermkey makes of it: a sequence that does not
// give exactly one key vanishes whole.
//
// The framer's states (ESC is 0x1b; "any" is what no other arrow takes):
//
//   Ground --ESC--> Escape --[--> Csi --final 0x40..0x7e--> interpret, Ground
//     |               |  |          |--"[" first--> CsiLinuxFunction --any--> F1..F5, Ground
//     |               |  |          '--"M" first--> CsiX10Mouse --3 bytes--> drop, Ground
//     |               |  |--O--> Ss3 --final--> interpret, Ground
//     |               |  |--] P _ ^ X--> String --BEL or ESC \--> drop, Ground
//     |               |  |--ESC--> EscapeEscape --[ or O--> Csi / Ss3 (an Alt+key)
//     |               |  |                      '--any--> Esc, then Escape with the byte
//     |               |  '--any printable, DEL, BS, Tab, CR--> interpret (Alt+key), Ground
//     |               '--deadline--> Esc
//     '--byte--> its own code (DEL as 8, NUL as 0 3, Ctrl-\ as break, >= 0x80 nothing)
//
// In every state Ctrl-\ is a break at once and drops what was being framed;
// a control byte that cannot continue a sequence drops the sequence and is
// then read in Ground; at the deadline an unfinished sequence is dropped
// (ESC P and ESC X with nothing after them are Alt+P and Alt+X).

namespace console {

namespace {

constexpr unsigned char kEsc = 0x1b;
constexpr unsigned char kCtrlBackslash = 0x1c;
constexpr unsigned char kBel = 0x07;
constexpr std::size_t kMaxSequence = 64;

bool isFinal(unsigned char b) { return b >= 0x40 && b <= 0x7e; }
bool isParameter(unsigned char b) { return b >= 0x30 && b <= 0x3f; }
bool isIntermediate(unsigned char b) { return b >= 0x20 && b <= 0x2f; }

// Whether a CSI sequence's parameters look like a key's: numbers of at most
// five digits separated by ';', the first one present where the final byte
// makes it the key's number. Anything else is no key, and libtermkey 0.22
// misreads some of it (reading out of bounds on ESC [ ; 72 u).
bool keyLikeParameters(std::string_view sequence) {
  std::size_t open = sequence.find('[');
  std::string_view parameters = sequence.substr(open + 1, sequence.size() - open - 2);
  char final = sequence.back();
  int digits = 0;
  for (char c : parameters) {
    if (c == ';') {
      digits = 0;
    } else if (c >= '0' && c <= '9') {
      if (++digits > 5) return false;
    } else {
      return false;
    }
  }
  bool numbered = final == '~' || final == 'u';
  if (numbered && (parameters.empty() || parameters.front() == ';')) return false;
  // xterm's modifyOtherKeys form, ESC [ 27 ; modifier ; character ~, is read
  // by libtermkey even without its other numbers, from whatever it last held.
  bool other_key = final == '~' && (parameters == "27" || parameters.starts_with("27;"));
  return !other_key || std::count(parameters.begin(), parameters.end(), ';') == 2;
}

// xterm's terminfo names its modified function keys F13..F63 and the mouse
// prefix "\E[<"; hiding those lets libtermkey's own CSI parser report F1..F12
// with their modifiers and read SGR mouse reports whole.
const char* hideModifiedKeyStrings(const char* name, const char* value, void*) {
  if (std::strcmp(name, "key_mouse") == 0) return nullptr;
  if (std::strncmp(name, "key_f", 5) == 0 && std::atoi(name + 5) > 12) return nullptr;
  return value;
}

TermKey* openTermKey(const std::string& terminal_name) {
  int flags = TERMKEY_FLAG_UTF8 | TERMKEY_FLAG_CONVERTKP | TERMKEY_FLAG_NOSTART;
  TermKey* tk = termkey_new_abstract(terminal_name.c_str(), flags);
  if (tk == nullptr) tk = termkey_new_abstract("xterm", flags);
  if (tk == nullptr) throw std::bad_alloc();
  termkey_hook_terminfo_getstr(tk, hideModifiedKeyStrings, nullptr);
  termkey_set_canonflags(tk, 0);
  termkey_start(tk);
  return tk;
}

void appendCode(std::uint8_t code, std::vector<KeyEvent>& out) {
  out.push_back({KeyEvent::Kind::kCode, code});
}

}  // namespace

KeyDecoder::KeyDecoder(const std::string& terminal_name)
    : termkey_(openTermKey(terminal_name)), wait_time_(termkey_get_waittime(termkey_)) {}

KeyDecoder::~KeyDecoder() { termkey_destroy(termkey_); }

std::vector<KeyEvent> KeyDecoder::push(std::string_view bytes, TimePoint now) {
  std::vector<KeyEvent> out;
  if (bytes.empty()) return out;
  for (char c : bytes) pushByte(static_cast<unsigned char>(c), out);
  last_byte_at_ = now;
  return out;
}

std::optional<TimePoint> KeyDecoder::deadline() const {
  if (state_ == State::kGround) return std::nullopt;
  return last_byte_at_ + wait_time_;
}

std::vector<KeyEvent> KeyDecoder::settle(TimePoint now) {
  std::vector<KeyEvent> out;
  std::optional<TimePoint> due = deadline();
  if (!due || now < *due) return out;
  switch (state_) {
    case State::kEscape:
      appendCode(kEscKey, out);
      break;
    case State::kEscapeEscape:
      appendCode(kEscKey, out);
      appendCode(kEscKey, out);
      break;
    case State::kString:
      if (!string_has_content_) interpret(out);
      break;
    default:
      break;
  }
  state_ = State::kGround;
  return out;
}

void KeyDecoder::pushByte(unsigned char byte, std::vector<KeyEvent>& out) {
  if (byte == kCtrlBackslash) {
    state_ = State::kGround;
    out.push_back({KeyEvent::Kind::kBreak, 0});
    return;
  }
  switch (state_) {
    case State::kGround:
      ground(byte, out);
      return;
    case State::kEscape:
      escape(byte, out);
      return;
    case State::kEscapeEscape:
      escapeEscape(byte, out);
      return;
    case State::kCsi:
      csi(byte, out);
      return;
    case State::kCsiLinuxFunction:
      csiLinuxFunction(byte, out);
      return;
    case State::kCsiX10Mouse:
      csiX10Mouse();
      return;
    case State::kSs3:
      ss3(byte, out);
      return;
    case State::kString:
      string(byte);
      return;
    case State::kStringEscape:
      stringEscape(byte, out);
      return;
  }
}

void KeyDecoder::ground(unsigned char byte, std::vector<KeyEvent>& out) {
  if (byte == kEsc) {
    startEscape();
  } else if (byte == 0x00) {
    appendCode(0, out);
    appendCode(3, out);
  } else if (byte == 0x7f) {
    appendCode(8, out);
  } else if (byte < 0x80) {
    appendCode(byte, out);
  }
}

void KeyDecoder::escape(unsigned char byte, std::vector<KeyEvent>& out) {
  switch (byte) {
    case '[':
      addToSequence(byte);
      state_ = State::kCsi;
      return;
    case 'O':
      addToSequence(byte);
      state_ = State::kSs3;
      return;
    case ']':
    case 'P':
    case '_':
    case '^':
    case 'X':
      addToSequence(byte);
      string_introducer_ = static_cast<char>(byte);
      string_has_content_ = false;
      state_ = State::kString;
      return;
    case kEsc:
      addToSequence(byte);
      state_ = State::kEscapeEscape;
      return;
    default:
      break;
  }
  state_ = State::kGround;
  bool alt_key = (byte >= 0x20 && byte <= 0x7f) || byte == 0x08 || byte == '\t' || byte == '\r';
  if (!alt_key) return;
  addToSequence(byte);
  interpret(out);
}

void KeyDecoder::escapeEscape(unsigned char byte, std::vector<KeyEvent>& out) {
  if (byte == '[' || byte == 'O') {
    addToSequence(byte);
    state_ = byte == '[' ? State::kCsi : State::kSs3;
    return;
  }
  appendCode(kEscKey, out);
  startEscape();
  escape(byte, out);
}

void KeyDecoder::csi(unsigned char byte, std::vector<KeyEvent>& out) {
  bool first = sequence_.back() == '[';
  if (first && byte == '[') {
    state_ = State::kCsiLinuxFunction;
  } else if (first && byte == 'M') {
    state_ = State::kCsiX10Mouse;
    mouse_bytes_left_ = 3;
  } else if (isParameter(byte)) {
    if (first && byte >= 0x3c) not_a_key_ = true;
    addToSequence(byte);
  } else if (isIntermediate(byte)) {
    // No key sends intermediate bytes, and libtermkey 0.22 reads out of
    // bounds on a CSI sequence with one (ESC [ space A crashes it).
    not_a_key_ = true;
    addToSequence(byte);
  } else if (isFinal(byte)) {
    addToSequence(byte);
    if (!keyLikeParameters(sequence_)) not_a_key_ = true;
    finishSequence(out);
  } else {
    abandon(byte, out);
  }
}

// The Linux console sends F1..F5 as ESC [ [ A..E (ESC ESC [ [ A..E with
// Alt); any other byte after ESC [ [ ends the sequence, giving nothing.
void KeyDecoder::csiLinuxFunction(unsigned char byte, std::vector<KeyEvent>& out) {
  if (byte < 0x20) return abandon(byte, out);
  state_ = State::kGround;
  if (byte < 'A' || byte > 'E') return;
  TermKeyKey key{};
  key.type = TERMKEY_TYPE_FUNCTION;
  key.code.number = byte - 'A' + 1;
  key.modifiers = sequence_.starts_with("\x1b\x1b") ? TERMKEY_KEYMOD_ALT : 0;
  appendPcKeyCodes(key, out);
}

// An X10 mouse report, ESC [ M and three bytes of any value: dropped.
void KeyDecoder::csiX10Mouse() {
  if (--mouse_bytes_left_ == 0) state_ = State::kGround;
}

// SS3 shifts one character, which old xterms precede with a modifier digit.
void KeyDecoder::ss3(unsigned char byte, std::vector<KeyEvent>& out) {
  if (isParameter(byte)) {
    addToSequence(byte);
  } else if (byte >= 0x20 && byte <= 0x7e) {
    addToSequence(byte);
    rewriteModifiedSs3();
    finishSequence(out);
  } else {
    abandon(byte, out);
  }
}

// The body of a control string (OSC, DCS, APC, PM, SOS) is not kept: it
// only has to be recognised and dropped.
void KeyDecoder::string(unsigned char byte) {
  if (byte == kBel) {
    state_ = State::kGround;
  } else if (byte == kEsc) {
    state_ = State::kStringEscape;
  } else {
    string_has_content_ = true;
  }
}

// ESC inside a control string: with a backslash it ends the string (ST);
// any other byte drops the string and begins a new escape sequence.
void KeyDecoder::stringEscape(unsigned char byte, std::vector<KeyEvent>& out) {
  if (byte == '\\') {
    state_ = State::kGround;
    return;
  }
  startEscape();
  escape(byte, out);
}

// Old xterms send a modified F1..F4 as SS3, the modifier digit, the final
// (ESC O 2 P for Shift+F1); libtermkey knows them in their CSI form.
void KeyDecoder::rewriteModifiedSs3() {
  std::size_t o = sequence_.find('O');
  if (sequence_.size() - o != 3) return;
  char modifier = sequence_[o + 1];
  if (modifier < '2' || modifier > '9') return;
  char final = sequence_[o + 2];
  sequence_.replace(o, 3, std::string("[1;") + modifier + final);
}

// A byte that cannot continue the sequence: the sequence is dropped and the
// byte read afresh.
void KeyDecoder::abandon(unsigned char byte, std::vector<KeyEvent>& out) {
  state_ = State::kGround;
  pushByte(byte, out);
}

void KeyDecoder::startEscape() {
  sequence_.assign(1, static_cast<char>(kEsc));
  overlong_ = false;
  not_a_key_ = false;
  state_ = State::kEscape;
}

void KeyDecoder::addToSequence(unsigned char byte) {
  if (sequence_.size() < kMaxSequence) {
    sequence_.push_back(static_cast<char>(byte));
  } else {
    overlong_ = true;
  }
}

void KeyDecoder::finishSequence(std::vector<KeyEvent>& out) {
  state_ = State::kGround;
  if (overlong_ || not_a_key_) return;
  interpret(out);
}

// Hands the whole sequence to libtermkey; it counts only if it is exactly
// one key.
void KeyDecoder::interpret(std::vector<KeyEvent>& out) {
  termkey_push_bytes(termkey_, sequence_.data(), sequence_.size());
  TermKeyKey key{};
  TermKeyKey first{};
  int keys = 0;
  for (;;) {
    TermKeyResult result = termkey_getkey(termkey_, &key);
    if (result == TERMKEY_RES_AGAIN) result = termkey_getkey_force(termkey_, &key);
    if (result != TERMKEY_RES_KEY) break;
    if (keys++ == 0) first = key;
  }
  if (keys == 1) appendPcKeyCodes(first, out);
}

}  // namespace console
