#pragma once

// Measures a recorded Morse tone: where each tone starts and stops at half
// its steady amplitude (to a fraction of a sample), how fast its edges rise,
// and its frequency. Shared by the listening test and the sound benchmark.
// Header-only, so that each of them can use it without a library of its own.

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <span>
#include <string>
#include <vector>

namespace e2e {

/// One tone as heard, in seconds from the first sample.
struct HeardTone {
  double start = 0;         // rising through half amplitude
  double end = 0;           // falling through half amplitude
  double rise_seconds = 0;  // 10 to 90 percent on the rising edge
  double hertz = 0;         // from the slope of its phase; 0 when too short to tell
  double level = 0;         // amplitude half-way through, in sample units
  double duration() const { return end - start; }
};

struct ToneAnalysis {
  double steady_amplitude = 0;  // in sample units
  std::vector<HeardTone> tones;
  /// Duration-weighted mean of the tones' frequencies.
  double hertz = 0;
};

/// The tones one a line, for a failure message.
inline std::string describeTones(const std::vector<HeardTone>& tones) {
  std::string text;
  double previous_end = 0;
  for (const HeardTone& tone : tones) {
    char line[160];
    std::snprintf(line, sizeof line, "after %8.3f ms of silence, %8.3f ms of tone at %.4f s\n",
                  (tone.start - previous_end) * 1e3, tone.duration() * 1e3, tone.start);
    text += line;
    previous_end = tone.end;
  }
  return text;
}

namespace demodulator_detail {

// In-place radix-2 FFT; `inverse` for the inverse transform, unscaled.
inline void fft(std::vector<std::complex<double>>& v, bool inverse) {
  const std::size_t n = v.size();
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(v[i], v[j]);
  }
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const std::complex<double> step = std::polar(1.0, (inverse ? 2 : -2) * std::numbers::pi / len);
    for (std::size_t i = 0; i < n; i += len) {
      std::complex<double> turn = 1;
      for (std::size_t k = 0; k < len / 2; ++k, turn *= step) {
        const std::complex<double> odd = v[i + k + len / 2] * turn;
        v[i + k + len / 2] = v[i + k] - odd;
        v[i + k] += odd;
      }
    }
  }
}

// The tone's amplitude at every sample: the magnitude of the analytic
// signal (negative frequencies removed). For a tone whose loudness changes
// slowly against its own frequency, as a shaped Morse tone does, this is the
// envelope itself, to a fraction of a sample, with no smoothing to widen an
// edge or ripple to move a crossing.
inline std::vector<double> amplitudes(std::span<const std::int16_t> x) {
  std::size_t size = 1;
  while (size < x.size()) size <<= 1;
  std::vector<std::complex<double>> v(size);
  for (std::size_t n = 0; n < x.size(); ++n) v[n] = x[n];
  fft(v, false);
  for (std::size_t k = 1; k < size / 2; ++k) v[k] *= 2;
  for (std::size_t k = size / 2 + 1; k < size; ++k) v[k] = 0;
  fft(v, true);
  std::vector<double> a(x.size());
  for (std::size_t n = 0; n < x.size(); ++n) a[n] = std::abs(v[n]) / double(size);
  return a;
}

// Where the amplitude passes `level` between samples n-1 and n.
inline double crossing(const std::vector<double>& a, std::size_t n, double level) {
  const double below = a[n - 1], above = a[n];
  if (above == below) return double(n);
  return double(n - 1) + (level - below) / (above - below);
}

// The median of the amplitudes above half the largest: the level of the
// steady parts of the tones.
inline double steadyAmplitude(const std::vector<double>& a) {
  const double peak = a.empty() ? 0 : *std::max_element(a.begin(), a.end());
  std::vector<double> high;
  for (double v : a)
    if (v > peak / 2) high.push_back(v);
  if (high.empty()) return 0;
  std::nth_element(high.begin(), high.begin() + high.size() / 2, high.end());
  return high[high.size() / 2];
}

// Frequency from the phase slope of the tone between first and last (sample
// indexes), demodulated against `nominal` in windows of whole nominal periods
// and unwrapped window by window.
inline double frequency(std::span<const std::int16_t> x, std::size_t first, std::size_t last,
                        double nominal, int rate) {
  const double period = rate / nominal;
  const auto window = static_cast<std::size_t>(std::lround(period * std::ceil(0.005 * nominal)));
  if (last <= first || last - first < 3 * window) return 0;
  const double w = 2 * std::numbers::pi * nominal / rate;
  std::vector<double> centres, phases;
  for (std::size_t begin = first; begin + window <= last; begin += window) {
    std::complex<double> sum = 0;
    for (std::size_t n = begin; n < begin + window; ++n)
      sum += double(x[n]) * std::polar(1.0, -w * double(n));
    double phase = std::arg(sum);
    if (!phases.empty()) {
      while (phase - phases.back() > std::numbers::pi) phase -= 2 * std::numbers::pi;
      while (phase - phases.back() < -std::numbers::pi) phase += 2 * std::numbers::pi;
    }
    centres.push_back(double(begin) + window / 2.0);
    phases.push_back(phase);
  }
  // Least-squares slope of phase against sample index.
  double mean_t = 0, mean_p = 0;
  for (std::size_t i = 0; i < centres.size(); ++i) mean_t += centres[i], mean_p += phases[i];
  mean_t /= centres.size(), mean_p /= centres.size();
  double num = 0, den = 0;
  for (std::size_t i = 0; i < centres.size(); ++i) {
    num += (centres[i] - mean_t) * (phases[i] - mean_p);
    den += (centres[i] - mean_t) * (centres[i] - mean_t);
  }
  return nominal + (num / den) * rate / (2 * std::numbers::pi);
}

}  // namespace demodulator_detail

/// Finds the tones near `nominal_hertz` in mono samples at `rate`.
inline ToneAnalysis analyseTone(std::span<const std::int16_t> samples, int rate,
                                double nominal_hertz) {
  namespace d = demodulator_detail;
  ToneAnalysis result;
  const std::vector<double> a = d::amplitudes(samples);
  result.steady_amplitude = d::steadyAmplitude(a);
  if (result.steady_amplitude <= 0) return result;
  const double half = result.steady_amplitude / 2;
  const double low = result.steady_amplitude * 0.1, high = result.steady_amplitude * 0.9;

  HeardTone tone;
  std::size_t start_index = 0;
  bool on = false;
  for (std::size_t n = 1; n < a.size(); ++n) {
    if (!on && a[n - 1] < half && a[n] >= half) {
      on = true;
      start_index = n;
      tone = HeardTone{};
      tone.start = d::crossing(a, n, half) / rate;
      std::size_t lo = n, hi = n;
      while (lo > 1 && a[lo - 1] >= low) --lo;
      while (hi + 1 < a.size() && a[hi] < high) ++hi;
      if (lo > 1 && hi > 1)
        tone.rise_seconds = (d::crossing(a, hi, high) - d::crossing(a, lo, low)) / rate;
    } else if (on && a[n - 1] >= half && a[n] < half) {
      on = false;
      tone.end = d::crossing(a, n, half) / rate;
      tone.level = a[(start_index + n) / 2];
      const auto margin = static_cast<std::size_t>(0.006 * rate);
      if (n > start_index + 2 * margin)
        tone.hertz = d::frequency(samples, start_index + margin, n - margin, nominal_hertz, rate);
      result.tones.push_back(tone);
    }
  }
  double weighted = 0, weight = 0;
  for (const HeardTone& t : result.tones) {
    if (t.hertz <= 0) continue;
    weighted += t.hertz * t.duration();
    weight += t.duration();
  }
  if (weight > 0) result.hertz = weighted / weight;
  return result;
}

}  // namespace e2e
