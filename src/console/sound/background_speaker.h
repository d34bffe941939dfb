#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "console/sound/futex_event.h"
#include "console/sound/speaker_choice.h"
#include "console/sound/tone_edge.h"

namespace console {

/// The program's speaker from its first moment. The best sound output is
/// chosen and opened on a thread of its own (opening a sound server's
/// stream and learning its delay takes a fifth of a second), while the
/// title screen is already up. Edges wait in a lock-free queue and that
/// thread hands them on, in order, to whatever was chosen, so that a key
/// typed at once still sounds in full; the main thread never waits for it.
class BackgroundSpeaker final : public Speaker {
 public:
  explicit BackgroundSpeaker(SpeakerOpeners openers = realSpeakerOpeners());
  ~BackgroundSpeaker() override;
  BackgroundSpeaker(const BackgroundSpeaker&) = delete;
  BackgroundSpeaker& operator=(const BackgroundSpeaker&) = delete;

  void toneOn(int hertz, TimePoint at) override;
  void toneOff(TimePoint at) override;
  void silence() override;

  /// What the user should be told once the terminal is given back: why
  /// nothing was heard, or when the sound was lost; empty when there is
  /// nothing to say. Waits for the choice if it is still being made, until
  /// `deadline` at most: an output still opening then (a sound server that
  /// does not answer) is told as such.
  std::string notice(TimePoint deadline = TimePoint::max()) const;
  /// True once the sound output has been chosen and opened.
  bool opened() const { return chosen_.load(); }

 private:
  void run();
  void push(const ToneEdge& edge);

  SpeakerOpeners openers_;
  ToneEdgeQueue edges_;
  FutexEvent wake_;
  std::atomic<bool> stop_{false};
  // Set by the thread once choice_ is made; choice_ is not touched after.
  std::atomic<bool> chosen_{false};
  // Notified once chosen_ is set; notice() alone waits on it.
  mutable FutexEvent chosen_event_;
  const TimePoint started_at_;
  SpeakerChoice choice_;
  std::thread thread_;
};

}  // namespace console
