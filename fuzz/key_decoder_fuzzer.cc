// libFuzzer target for the key decoder. Besides crashes and sanitizer
// faults it checks one property: however the bytes are split across reads
// (all arriving before the wait time runs out), the decoder gives the same
// events as for the bytes in one piece.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/terminal/input/key_decoder.h"

namespace {

using console::KeyDecoder;
using console::KeyEvent;
using console::TimePoint;

const char* const kTerminals[] = {"xterm-256color", "tmux-256color", "linux", "rxvt-unicode",
                                  "screen"};

std::vector<int> numbers(const std::vector<KeyEvent>& events) {
  std::vector<int> out;
  for (const KeyEvent& e : events) out.push_back(e.kind == KeyEvent::Kind::kBreak ? -1 : e.code);
  return out;
}

void append(std::vector<int>& to, const std::vector<KeyEvent>& events) {
  std::vector<int> more = numbers(events);
  to.insert(to.end(), more.begin(), more.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The first byte picks the terminal, the second how the rest is cut.
  // Long-lived decoders, one for each terminal, kept for the whole run.
  static auto* decoders = new std::vector<std::unique_ptr<KeyDecoder>>();
  if (decoders->empty()) {
    for (const char* terminal : kTerminals)
      decoders->push_back(std::make_unique<KeyDecoder>(terminal));
  }
  std::size_t which = data[0] % std::size(kTerminals);
  unsigned cut = data[1] | 1u;
  std::string_view bytes(reinterpret_cast<const char*>(data + 2), size - 2);

  TimePoint t{};
  KeyDecoder whole(kTerminals[which]);
  std::vector<int> expected = numbers(whole.push(bytes, t));
  append(expected, whole.settle(t + whole.waitTime()));

  KeyDecoder pieces(kTerminals[which]);
  std::vector<int> actual;
  for (std::size_t at = 0; at < bytes.size(); at += cut) {
    append(actual, pieces.push(bytes.substr(at, cut), t));
  }
  append(actual, pieces.settle(t + pieces.waitTime()));
  if (actual != expected) std::abort();

  // A long-lived decoder fed everything, settling now and then, must not
  // fall over either.
  KeyDecoder& shared = *(*decoders)[which];
  shared.push(bytes, t);
  shared.settle(t + shared.waitTime());
  return 0;
}
