#include "morse/keyer.h"

#include <string>

#include "morse/code_table.h"

namespace morse {

void Keyer::key(std::uint8_t key_code) {
  const CodeRow* row = findRow(key_code);
  if (row == nullptr) return;

  if (row->isLayout()) {
    console_.pause(LayoutPauseMs);
    switch (row->layout) {
      case Layout::kFiveBlanks:
      case Layout::kTenBlanks:
        console_.write(std::string(static_cast<size_t>(layoutBlanks(row->layout)), ' '));
        break;
      case Layout::kLineEnd:
        console_.writeLineEnd();
        break;
      case Layout::kNone:
        break;
    }
    return;
  }

  if (row->order == KeyOrder::ShowFirst) {
    console_.write(displayForm(*row));
    sound(row->morse);
  } else {
    sound(row->morse);
    console_.write(displayForm(*row));
  }
}

// Each element: tone on, its length, tone off, then an element gap, or the
// character gap after the last one.
void Keyer::sound(std::string_view morse) {
  for (size_t i = 0; i < morse.size(); ++i) {
    console_.toneOn(ToneHz);
    console_.pause(morse[i] == '.' ? DotMs : DashMs);
    console_.toneOff();
    console_.pause(i + 1 < morse.size() ? ElementGapMs : CharacterGapMs);
  }
}

}  // namespace morse
