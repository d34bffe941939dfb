// Measures a recording of the page's sound against the rhythm the learner
// should hear, with the same demodulator and the same bars as the terminal's
// listening test: the pitch to 0.01 Hz, every tone at full level with 5 ms
// raised-cosine edges, no breaks inside a tone, every tone and gap to 1.5 ms.
//
//   web_rhythm_check RECORDING CODE...
//   web_rhythm_check --tones RECORDING
//
// RECORDING is raw 16-bit little-endian mono at 48 kHz; each CODE is one
// character's dots and dashes (".-."), or "/" for a word space. It prints
// the figures one "name value" a line, then one "problem ..." line for each
// bar that was missed, and exits with 0 when none was, 1 when some were, and
// 2 when the recording cannot be read. With --tones it prints only the tones
// heard, one "tone START END" a line in seconds from the first sample.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/morse_rhythm.h"
#include "support/tone_demodulator.h"

namespace {

constexpr int kRate = 48000;
using e2e::kDotSeconds;
using e2e::kSpaceSeconds;
using e2e::kToneHertz;
constexpr double kToleranceSeconds = 0.0015;
constexpr double kRiseSeconds = 0.00295;  // 10 to 90 percent of a 5 ms raised cosine

bool readSamples(const char* path, std::vector<std::int16_t>& samples) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(file), {}};
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    samples.push_back(static_cast<std::int16_t>(bytes[i] | (bytes[i + 1] << 8)));
  }
  return true;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

double largest(const std::vector<double>& values) {
  double most = 0;
  for (double v : values) most = std::max(most, v);
  return most;
}

// The absolute errors of the tones (even indexes) or of the gaps (odd).
std::vector<double> absoluteErrors(const std::vector<double>& errors, bool tones) {
  std::vector<double> chosen;
  for (std::size_t i = tones ? 0 : 1; i < errors.size(); i += 2) {
    chosen.push_back(std::fabs(errors[i]));
  }
  return chosen;
}

// What one line of arguments asks for.
struct Request {
  bool tones_only = false;
  const char* recording = nullptr;
  std::vector<std::string_view> codes;  // "" for a word space
};

std::optional<Request> readArguments(int argc, char** argv) {
  if (argc < 3) return std::nullopt;
  Request request;
  request.tones_only = argc == 3 && argv[1] == std::string_view("--tones");
  request.recording = request.tones_only ? argv[2] : argv[1];
  if (request.tones_only) return request;
  for (int i = 2; i < argc; ++i) {
    request.codes.push_back(argv[i] == std::string_view("/") ? "" : argv[i]);
  }
  return request;
}

void printTones(const std::vector<std::int16_t>& samples) {
  for (const e2e::HeardTone& tone : e2e::analyseTone(samples, kRate, kToneHertz).tones) {
    std::printf("tone %.6f %.6f\n", tone.start, tone.end);
  }
}

// What was heard at all: length, level, pitch and tones.
void printWhatWasHeard(const std::vector<std::int16_t>& samples, const e2e::ToneAnalysis& heard) {
  std::printf("seconds %.3f\n", double(samples.size()) / kRate);
  std::printf("amplitude %.1f\n", heard.steady_amplitude);
  std::printf("pitch_hz %.4f\n", heard.hertz);
  std::printf("tones_heard %zu\n", heard.tones.size());
  if (!heard.tones.empty()) std::printf("first_tone_s %.6f\n", heard.tones.front().start);
}

// The pitch, and each tone's level and rise.
void checkEachTone(const e2e::ToneAnalysis& heard, std::vector<std::string>& problems) {
  if (std::fabs(heard.hertz - kToneHertz) > 0.01) {
    problems.push_back("pitch " + std::to_string(heard.hertz) + " Hz");
  }
  std::vector<double> rises;
  for (const e2e::HeardTone& tone : heard.tones) {
    rises.push_back(tone.rise_seconds);
    if (std::fabs(tone.level - heard.steady_amplitude) > 0.01 * heard.steady_amplitude) {
      problems.push_back("tone at " + std::to_string(tone.start) + " s is not at full level");
    }
    if (std::fabs(tone.rise_seconds - kRiseSeconds) > 0.0002) {
      problems.push_back("tone at " + std::to_string(tone.start) + " s rises in " +
                         std::to_string(tone.rise_seconds * 1e3) + " ms");
    }
  }
  std::printf("rise_median_ms %.3f\n", median(rises) * 1e3);
}

// Every tone and gap against the rhythm of `codes`, and breaks inside tones.
void checkRhythm(const e2e::ToneAnalysis& heard, const std::vector<std::string_view>& codes,
                 std::vector<std::string>& problems) {
  const std::vector<e2e::Interval> expected =
      e2e::expectedRhythm(codes, kDotSeconds, kSpaceSeconds);
  const e2e::RhythmComparison result =
      e2e::compareRhythm(heard.tones, expected, kDotSeconds, kToleranceSeconds);
  std::printf("holes %d\n", result.holes);
  if (result.holes != 0) {
    problems.push_back(std::to_string(result.holes) + " breaks inside tones (underruns)");
  }
  if (result.matched) {
    const std::vector<double> tones = absoluteErrors(result.errors, true);
    const std::vector<double> gaps = absoluteErrors(result.errors, false);
    std::printf("tone_error_median_ms %.4f\ntone_error_max_ms %.4f\n", median(tones) * 1e3,
                largest(tones) * 1e3);
    std::printf("gap_error_median_ms %.4f\ngap_error_max_ms %.4f\n", median(gaps) * 1e3,
                largest(gaps) * 1e3);
  }
  if (!result.matched || !result.report.empty()) {
    problems.push_back(result.report + "heard:\n" + e2e::describeTones(heard.tones));
  }
}

// Prints the figures and the problems; the exit status.
int measure(const std::vector<std::int16_t>& samples, const std::vector<std::string_view>& codes) {
  std::vector<std::string> problems;
  const e2e::ToneAnalysis heard = e2e::analyseTone(samples, kRate, kToneHertz);
  printWhatWasHeard(samples, heard);
  if (heard.steady_amplitude <= 1000) {
    problems.push_back("nothing was heard");
  } else {
    checkEachTone(heard, problems);
    checkRhythm(heard, codes, problems);
  }
  for (const std::string& problem : problems) std::printf("problem %s\n", problem.c_str());
  return problems.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Request> request = readArguments(argc, argv);
  if (!request) {
    std::fprintf(stderr, "usage: %s RECORDING CODE...\n       %s --tones RECORDING\n", argv[0],
                 argv[0]);
    return 2;
  }
  std::vector<std::int16_t> samples;
  if (!readSamples(request->recording, samples)) {
    std::fprintf(stderr, "%s: cannot read %s\n", argv[0], request->recording);
    return 2;
  }
  if (request->tones_only) {
    printTones(samples);
    return 0;
  }
  return measure(samples, request->codes);
}
