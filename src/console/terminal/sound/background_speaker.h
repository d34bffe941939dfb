#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <thread>

#include "console/terminal/sound/edge_mailbox.h"
#include "console/terminal/sound/futex_event.h"
#include "console/terminal/sound/speaker_choice.h"

namespace console {

/// The program's speaker from its first moment. The best sound output is
/// chosen and opened on a thread of its own (opening a sound server's
/// stream and learning its delay takes a fifth of a second), while the
/// title screen is already up. Edges wait in the mailbox meanwhile, and the
/// chosen speaker is handed that same mailbox, so that a key typed at once
/// still sounds in full and an edge crosses one queue on its way; the main
/// thread never waits for the choice.
class BackgroundSpeaker final : public Speaker {
 public:
  /// Chooses nothing until startChoosing(); edges wait in the mailbox.
  explicit BackgroundSpeaker(SpeakerOpeners openers);
  ~BackgroundSpeaker() override;
  BackgroundSpeaker(const BackgroundSpeaker&) = delete;
  BackgroundSpeaker& operator=(const BackgroundSpeaker&) = delete;

  /// Starts choosing and opening the output on a thread of its own: once
  /// the program's own threads have taken what they need, since a sound
  /// library takes descriptors and memory of its own as it opens.
  void startChoosing();

  void toneOn(int hertz, TimePoint at) override;
  void toneOff(TimePoint at) override;
  void silence() override;
  void takeBack(TimePoint from) override;
  void resumed(TimePoint from, TimePoint to) override;
  /// The chosen speaker's answer; before the choice, the stamp itself
  /// unless an edge stamped at or before it waits.
  std::optional<TimePoint> heardAt(TimePoint stamp) override;

  /// What the user should be told once the terminal is given back: why
  /// nothing was heard, or when the sound was lost; empty when there is
  /// nothing to say. Waits for the choice if it is still being made, until
  /// `deadline` at most: an output still opening then (a sound server that
  /// does not answer) is told as such.
  std::string notice(TimePoint deadline = TimePoint::max()) const;
  /// True once the sound output has been chosen and opened.
  bool opened() const { return chosen_.load(); }

 private:
  // The chosen speaker once the choice is made, else null.
  Speaker* chosen() const;
  void choose();

  SpeakerOpeners openers_;
  EdgeMailbox mailbox_;
  // Set by the thread once choice_ is made; choice_ is not touched after.
  std::atomic<bool> chosen_{false};
  // Notified once chosen_ is set; notice() alone waits on it.
  mutable FutexEvent chosen_event_;
  const TimePoint started_at_;
  SpeakerChoice choice_;
  std::thread thread_;
};

}  // namespace console
