#pragma once

#include <memory>
#include <utility>

#include "console/pc_console.h"
#include "console/screen/screen.h"
#include "console/timeline.h"

namespace console {

/// A PcConsole with the parts it runs on, as each platform wires them: the
/// Screen, then the speaker, the display (which may ask the speaker when a
/// moment is heard), the keyboard (which may redraw the display), the clock
/// and the console over them all. The parts are made in that order by the
/// functions handed in, each given the part it may need, and go in the
/// reverse order. The speaker is held apart, so that the wiring may hand it
/// away at the end (the console is then only destroyed).
template <class SpeakerPart, class DisplayPart, class KeyboardPart, class ClockPart>
class ConsoleParts {
 public:
  /// `make_speaker()` gives a std::unique_ptr<SpeakerPart>,
  /// `make_display(SpeakerPart&)` a DisplayPart and
  /// `make_keyboard(DisplayPart&)` a KeyboardPart.
  template <class MakeSpeaker, class MakeDisplay, class MakeKeyboard>
  ConsoleParts(int rows, TimelineSettings timeline, MakeSpeaker&& make_speaker,
               MakeDisplay&& make_display, MakeKeyboard&& make_keyboard)
      : screen_(rows),
        speaker_(std::forward<MakeSpeaker>(make_speaker)()),
        display_(std::forward<MakeDisplay>(make_display)(*speaker_)),
        keyboard_(std::forward<MakeKeyboard>(make_keyboard)(display_)),
        console_(screen_, display_, keyboard_, *speaker_, clock_, timeline) {}

  Console& console() { return console_; }
  DisplayPart& display() { return display_; }
  KeyboardPart& keyboard() { return keyboard_; }
  /// The speaker, or null once handed away.
  SpeakerPart* speaker() { return speaker_.get(); }
  /// Hands the speaker away; the console must not be used after.
  std::unique_ptr<SpeakerPart> handOverSpeaker() { return std::move(speaker_); }

 private:
  Screen screen_;
  std::unique_ptr<SpeakerPart> speaker_;
  DisplayPart display_;
  KeyboardPart keyboard_;
  ClockPart clock_;
  PcConsole console_;
};

}  // namespace console
