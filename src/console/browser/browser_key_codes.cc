#include "console/browser/browser_key_codes.h"

#include <optional>

#include "console/keys/pc_keys.h"
#include "console/screen/cp437.h"

namespace console {

namespace {

constexpr int kPcModifiers = kShiftKey | kAltKey | kCtrlKey;

// The key's one Unicode character, or nothing when `key` names a key
// ("Enter", "Dead", "Unidentified") instead of holding a character.
std::optional<char32_t> singleCharacter(std::string_view key) {
  if (key.empty()) return std::nullopt;
  auto byte = [&](size_t i) { return static_cast<unsigned char>(key[i]); };
  unsigned char lead = byte(0);
  size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xe ? 3 : 4;
  if (key.size() != length) return std::nullopt;
  if (length == 1) return lead;
  char32_t c = lead & (0x7f >> length);
  for (size_t i = 1; i < length; ++i) c = (c << 6) | (byte(i) & 0x3f);
  return c;
}

// The character that the physical key `code` ("KeyZ", "Digit4") carries on
// the PC's own US layout, for Alt, whose codes follow the key, not the layout.
std::optional<char32_t> usLayoutCharacter(std::string_view code) {
  if (code.size() == 4 && code.substr(0, 3) == "Key" && code[3] >= 'A' && code[3] <= 'Z') {
    return code[3];
  }
  if (code.size() == 6 && code.substr(0, 5) == "Digit" && code[5] >= '0' && code[5] <= '9') {
    return code[5];
  }
  if (code == "Minus") return '-';
  if (code == "Equal") return '=';
  if (code == "Space") return ' ';
  return std::nullopt;
}

std::optional<PcNamedKey> namedKey(std::string_view key) {
  static constexpr struct {
    std::string_view name;
    PcNamedKey key;
  } kNames[] = {
      {"Backspace", PcNamedKey::kBackspace},
      {"Tab", PcNamedKey::kTab},
      {"Enter", PcNamedKey::kEnter},
      {"Escape", PcNamedKey::kEscape},
      {"ArrowUp", PcNamedKey::kUp},
      {"ArrowDown", PcNamedKey::kDown},
      {"ArrowLeft", PcNamedKey::kLeft},
      {"ArrowRight", PcNamedKey::kRight},
      {"Clear", PcNamedKey::kCentre},
      {"Home", PcNamedKey::kHome},
      {"End", PcNamedKey::kEnd},
      {"PageUp", PcNamedKey::kPageUp},
      {"PageDown", PcNamedKey::kPageDown},
      {"Insert", PcNamedKey::kInsert},
      {"Delete", PcNamedKey::kDelete},
  };
  for (const auto& entry : kNames) {
    if (entry.name == key) return entry.key;
  }
  return std::nullopt;
}

// "F1".."F12" to 1..12.
std::optional<int> functionKeyNumber(std::string_view key) {
  if (key.size() < 2 || key.size() > 3 || key[0] != 'F') return std::nullopt;
  int number = 0;
  for (char digit : key.substr(1)) {
    if (digit < '0' || digit > '9') return std::nullopt;
    number = number * 10 + (digit - '0');
  }
  if (number < 1 || number > 12) return std::nullopt;
  return number;
}

bool isCtrlBreak(std::string_view key, std::string_view code, int modifiers) {
  if ((modifiers & kCtrlKey) == 0) return false;
  // Ctrl turns the Pause key into Break; some systems then name it Cancel.
  if (code == "Pause" || key == "Pause" || key == "Cancel") return true;
  return (modifiers & kPcModifiers) == kCtrlKey && (key == "\\" || code == "Backslash");
}

// A typed character the PC has in code page 437 outside ASCII (é, §, £).
std::optional<PcKey> cp437Character(char32_t c) {
  for (int byte = 1; byte < 256; ++byte) {
    if (byte >= 0x20 && byte <= 0x7e) continue;
    if (cp437ToUnicode(static_cast<std::uint8_t>(byte)) == c) {
      return PcKey{false, static_cast<std::uint8_t>(byte)};
    }
  }
  return std::nullopt;
}

std::optional<PcKey> typedCharacter(char32_t c) {
  if (c >= 0x20 && c <= 0x7e) return pcKeyForCharacter(c, 0);
  return cp437Character(c);
}

// A key that gives a character: the browser has already applied Shift and
// the layout, so the character is taken as typed unless Ctrl or Alt is held.
std::optional<PcKey> characterKey(char32_t c, std::string_view code, int modifiers) {
  if (modifiers & kAltGraphKey) return typedCharacter(c);
  bool ctrl = modifiers & kCtrlKey;
  bool alt = modifiers & kAltKey;
  std::optional<char32_t> physical = usLayoutCharacter(code);
  if (alt && ctrl) {
    // Ctrl+Alt is how some systems report AltGr: a character the key does
    // not carry unshifted is the one AltGr composed.
    if (physical && (c == *physical || c == *physical - 'A' + 'a')) return std::nullopt;
    return typedCharacter(c);
  }
  if (alt) return physical ? pcKeyForCharacter(*physical, kAltKey) : std::nullopt;
  if (ctrl) {
    if (c >= 0x20 && c <= 0x7e) return pcKeyForCharacter(c, kCtrlKey);
    return physical ? pcKeyForCharacter(*physical, kCtrlKey) : std::nullopt;
  }
  return typedCharacter(c);
}

}  // namespace

std::vector<KeyEvent> browserKeyCodes(std::string_view key, std::string_view code, int modifiers) {
  std::vector<KeyEvent> out;
  if (isCtrlBreak(key, code, modifiers)) {
    out.push_back({KeyEvent::Kind::kBreak, 0});
    return out;
  }
  int pc_modifiers = modifiers & kPcModifiers;
  if (auto number = functionKeyNumber(key)) {
    appendPcKey(pcKeyForFunctionKey(*number, pc_modifiers), out);
  } else if (auto named = namedKey(key)) {
    appendPcKey(pcKeyForNamedKey(*named, pc_modifiers), out);
  } else if (auto c = singleCharacter(key)) {
    appendPcKey(characterKey(*c, code, modifiers), out);
  }
  return out;
}

}  // namespace console
