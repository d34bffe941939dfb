#include "console/keys/pc_keys.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using console::KeyEvent;
using console::PcKey;

std::vector<int> appended(std::optional<PcKey> key) {
  std::vector<KeyEvent> out{{KeyEvent::Kind::kCode, 'q'}};
  console::appendPcKey(key, out);
  std::vector<int> codes;
  for (const KeyEvent& event : out) {
    EXPECT_EQ(event.kind, KeyEvent::Kind::kCode);
    codes.push_back(event.code);
  }
  return codes;
}

// A character code is one read, a key without one two (0, then its scan
// code), after what was there already; no key adds nothing.
TEST(AppendPcKeyTest, CharacterIsOneCodeAndAScanCodeTwo) {
  EXPECT_EQ(appended(PcKey{false, 'a'}), (std::vector<int>{'q', 'a'}));
  EXPECT_EQ(appended(PcKey{true, 72}), (std::vector<int>{'q', 0, 72}));
  EXPECT_EQ(appended(std::nullopt), (std::vector<int>{'q'}));
}

}  // namespace
