#pragma once

#include <cstdint>
#include <deque>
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
  bool breakPending() override;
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
struct ToneEdge {
  bool on;
  int hertz;
  long long at_ms;
  bool operator==(const ToneEdge&) const = default;
};

class RecordingSpeaker final : public console::Speaker {
 public:
  void toneOn(int hertz, TimePoint at) override {
    edges.push_back({true, hertz, VirtualClock::msOf(at)});
    sounding = true;
  }
  void toneOff(TimePoint at) override {
    edges.push_back({false, 0, VirtualClock::msOf(at)});
    sounding = false;
  }
  void silence() override {
    ++silenced;
    sounding = false;
  }
  void resumed(TimePoint from, TimePoint to) override {
    resumes.push_back({VirtualClock::msOf(from), VirtualClock::msOf(to)});
  }

  std::vector<ToneEdge> edges;
  /// Each wait of the timeline, from and to, in ms.
  std::vector<std::pair<long long, long long>> resumes;
  bool sounding = false;
  int silenced = 0;
};

/// Counts how often the screen was shown.
class CountingDisplay final : public console::Display {
 public:
  void show(const console::Screen&, TimePoint) override { ++shows; }
  int shows = 0;
};

/// The console as the product builds it, from a screen model and fakes on a
/// virtual clock.
struct Rig {
  explicit Rig(int rows = 25) : screen(rows) {}

  VirtualClock clock;
  console::Screen screen;
  CountingDisplay display;
  ScriptedKeyboard keyboard{clock};
  RecordingSpeaker speaker;
  console::PcConsole console{screen, display, keyboard, speaker, clock};
};

/// Code page 437 text as UTF-8, by the program's own conversion (the dot
/// glyph as U+2219), so that expected texts read as the screen shows them.
std::string toUtf8(std::string_view cp437);

/// A row of the screen as UTF-8 text (the dot glyph as U+2219), trailing
/// blanks kept.
std::string rowText(const console::Screen& screen, int row);
/// The same, trailing blanks removed.
std::string trimmedRow(const console::Screen& screen, int row);

}  // namespace testing_support
