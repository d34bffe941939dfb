#pragma once

// The rhythm a Morse text should sound, and how far a recording of it is
// from that: each tone and each gap against its nominal length. Shared by the
// listening test and the sound benchmark; header-only like the demodulator.

#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "morse/keyer.h"
#include "support/tone_demodulator.h"

namespace e2e {

/// The program's keying as a recording of it is measured, from the keyer's
/// own numbers: a dot and the pause a Space adds in seconds, and the pitch.
inline constexpr double kDotSeconds = std::chrono::duration<double>(morse::DotMs).count();
inline constexpr double kSpaceSeconds = std::chrono::duration<double>(morse::LayoutPauseMs).count();
inline constexpr double kToneHertz = morse::ToneHz;

/// A tone or the silence after it, with its nominal length.
struct Interval {
  bool tone = false;
  double seconds = 0;
};

/// The tones and gaps of `codes` in order, from the first tone to the last:
/// each code is a character's dots and dashes ('.', '-'), or empty for a word
/// space, which adds `word_space_seconds` to the character gap before it.
/// A dash is three dots, an element gap one dot, a character gap three.
inline std::vector<Interval> expectedRhythm(const std::vector<std::string_view>& codes,
                                            double dot_seconds, double word_space_seconds) {
  std::vector<Interval> rhythm;
  for (std::string_view code : codes) {
    if (code.empty()) {
      if (!rhythm.empty()) rhythm.back().seconds += word_space_seconds;
      continue;
    }
    for (std::size_t i = 0; i < code.size(); ++i) {
      rhythm.push_back({true, code[i] == '-' ? 3 * dot_seconds : dot_seconds});
      rhythm.push_back({false, (i + 1 < code.size() ? 1 : 3) * dot_seconds});
    }
  }
  if (!rhythm.empty()) rhythm.pop_back();  // the silence after the last tone is open
  return rhythm;
}

/// A recording held against its rhythm.
struct RhythmComparison {
  /// Breaks in the sound shorter than half a dot: a tone that stopped and
  /// came back, as after an underrun.
  int holes = 0;
  /// True when, holes bridged, there are as many tones as expected.
  bool matched = false;
  /// Heard minus nominal length of each interval, in seconds, in order.
  std::vector<double> errors;
  /// One line for each interval that was off by more than the tolerance.
  std::string report;
};

inline RhythmComparison compareRhythm(const std::vector<HeardTone>& heard,
                                      const std::vector<Interval>& expected, double dot_seconds,
                                      double tolerance_seconds) {
  RhythmComparison result;
  std::vector<HeardTone> tones;
  for (const HeardTone& tone : heard) {
    if (!tones.empty() && tone.start - tones.back().end < dot_seconds / 2) {
      ++result.holes;
      tones.back().end = tone.end;
    } else {
      tones.push_back(tone);
    }
  }
  const std::size_t expected_tones = (expected.size() + 1) / 2;
  result.matched = tones.size() == expected_tones;
  if (!result.matched) {
    result.report = "heard " + std::to_string(tones.size()) + " tones, expected " +
                    std::to_string(expected_tones) + "\n";
    return result;
  }
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const HeardTone& tone = tones[i / 2];
    const double length = expected[i].tone ? tone.duration() : tones[i / 2 + 1].start - tone.end;
    const double error = length - expected[i].seconds;
    result.errors.push_back(error);
    if (std::fabs(error) > tolerance_seconds) {
      char line[160];
      std::snprintf(line, sizeof line, "%s %zu at %.4f s: %.3f ms, nominal %.0f ms\n",
                    expected[i].tone ? "tone" : "gap", i / 2 + 1,
                    expected[i].tone ? tone.start : tone.end, length * 1e3,
                    expected[i].seconds * 1e3);
      result.report += line;
    }
  }
  return result;
}

}  // namespace e2e
