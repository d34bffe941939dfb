#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/clock.h"
#include "console/display.h"
#include "console/keyboard.h"
#include "console/pc_console.h"
#include "console/screen/screen.h"
#include "console/speaker.h"

namespace testing_support {

using console::milliseconds;
using console::TimePoint;

/// A clock that only moves when someone sleeps on it (or a test advances it).
class VirtualClock final : public console::Clock {
 public:
  TimePoint now() override { return now_; }
  void sleepUntil(TimePoint deadline) override {
    if (deadline > now_) now_ = deadline;
    now_ += lateness;
  }
  void advance(milliseconds by) { now_ += by; }
  /// Milliseconds since the clock's start.
  long long elapsedMs() const {
    return std::chrono::duration_cast<milliseconds>(now_.time_since_epoch()).count();
  }
  static long long msOf(TimePoint t) {
    return std::chrono::duration_cast<milliseconds>(t.time_since_epoch()).count();
  }

  /// How much later than asked every sleep ends, as on a busy machine.
  milliseconds lateness{0};

 private:
  TimePoint now_{};
};

/// A keyboard whose keys arrive at chosen virtual times. Blocking reads and
/// waits move the clock on to the next arrival; when the script has nothing
/// more, they report the end of input.
class ScriptedKeyboard final : public console::Keyboard {
 public:
  explicit ScriptedKeyboard(VirtualClock& clock) : clock_(clock) {}

  /// Key codes that arrive `at` milliseconds after the clock's start.
  void type(std::string_view codes, long long at = 0);
  void typeCode(std::uint8_t code, long long at = 0);
  void pressBreak(long long at);

  console::KeyEvent read() override;
  bool keyWaiting() override;
  void waitForKey() override;
  std::optional<TimePoint> breakPressedAt() override;
  /// Moves the clock on to the break, when it comes first.
  void sleepUntilOrBreak(TimePoint deadline) override;
  void discardQueued() override;

  /// Codes typed but not yet read.
  size_t unread() const { return arrivals_.size(); }

 private:
  struct Arrival {
    long long at;
    std::uint8_t code;
  };
  bool arrived(long long at) const { return clock_.elapsedMs() >= at; }

  VirtualClock& clock_;
  std::deque<Arrival> arrivals_;
  long long break_at_ = -1;
};

/// One tone edge as the speaker was asked for it.
struct HeardEdge {
  bool on;
  int hertz;
  long long at_ms;
  bool operator==(const HeardEdge&) const = default;
};

/// Records the tone edges it is asked for, stamped with their moments, and
/// when on the clock each was handed over; a take-back removes the edges it
/// withdraws, so that `edges` holds what the learner hears. The learner
/// hears a moment `heard_delay` after it, or it is not yet known while
/// `heard_known` is false (as while a stream opens).
class RecordingSpeaker final : public console::Speaker {
 public:
  explicit RecordingSpeaker(VirtualClock& clock) : clock_(clock) {}

  void toneOn(int hertz, TimePoint at) override {
    edges.push_back({true, hertz, VirtualClock::msOf(at)});
    handed_at_ms.push_back(clock_.elapsedMs());
    sounding = true;
  }
  void toneOff(TimePoint at) override {
    edges.push_back({false, 0, VirtualClock::msOf(at)});
    handed_at_ms.push_back(clock_.elapsedMs());
    sounding = false;
  }
  void silence() override {
    ++silenced;
    silenced_at_ms = clock_.elapsedMs();
    sounding = false;
  }
  void takeBack(TimePoint from) override;
  std::optional<TimePoint> heardAt(TimePoint stamp) override {
    if (!heard_known) return std::nullopt;
    return stamp + heard_delay;
  }

  void resumed(TimePoint from, TimePoint to) override {
    resumes.push_back({VirtualClock::msOf(from), VirtualClock::msOf(to)});
  }

  std::vector<HeardEdge> edges;
  /// Each wait of the timeline, from and to, in ms.
  std::vector<std::pair<long long, long long>> resumes;
  /// The clock's time at each edge's hand-over, in the order of `edges`.
  std::vector<long long> handed_at_ms;
  bool sounding = false;
  int silenced = 0;
  long long silenced_at_ms = -1;
  /// Each take-back's moment, in ms.
  std::vector<long long> taken_back_from;
  /// Edges withdrawn after the learner had heard them: too late.
  int heard_before_taken_back = 0;
  milliseconds heard_delay{0};
  bool heard_known = true;

 private:
  VirtualClock& clock_;
};

/// One Screen as the display was handed it.
struct Frame {
  long long at_ms;      // its moment on the timeline
  long long shown_ms;   // the clock's time at the hand-over
  size_t edges_before;  // how many tone edges the speaker had been handed
  std::string text;     // its rows, trailing blanks and empty last rows removed
};

/// Records every Screen it is handed, with its moment; a take-back removes
/// the frames it withdraws, so that `frames` holds what the learner sees.
class RecordingDisplay final : public console::Display {
 public:
  RecordingDisplay(VirtualClock& clock, const RecordingSpeaker& speaker)
      : clock_(clock), speaker_(speaker) {}
  void show(const console::Screen& screen, TimePoint at) override;
  void takeBack(TimePoint from) override;

  std::vector<Frame> frames;
  /// Frames withdrawn after their moment was heard (when a display presents
  /// them): too late.
  int seen_before_taken_back = 0;

 private:
  VirtualClock& clock_;
  const RecordingSpeaker& speaker_;
};

/// The console as the product builds it, from a screen model and fakes on a
/// virtual clock.
struct Rig {
  explicit Rig(int rows = 25, console::TimelineSettings timeline = console::kTerminalTimeline)
      : screen(rows), console(screen, display, keyboard, speaker, clock, timeline) {}

  VirtualClock clock;
  console::Screen screen;
  ScriptedKeyboard keyboard{clock};
  RecordingSpeaker speaker{clock};
  RecordingDisplay display{clock, speaker};
  console::PcConsole console;
};

/// Code page 437 text as UTF-8, by the program's own conversion (the dot
/// glyph as U+2219), so that expected texts read as the screen shows them.
std::string toUtf8(std::string_view cp437);

/// The whole screen as UTF-8 text, a line per row, trailing blanks and
/// empty last rows removed.
std::string screenText(const console::Screen& screen);
/// A row of the screen as UTF-8 text (the dot glyph as U+2219), trailing
/// blanks kept.
std::string rowText(const console::Screen& screen, int row);
/// The same, trailing blanks removed.
std::string trimmedRow(const console::Screen& screen, int row);

}  // namespace testing_support
