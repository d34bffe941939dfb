#pragma once

// What the benchmarks print their runs with: the median, and every run.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace bench {

/// The median of `values`; NaN when there are none.
inline double median(std::vector<double> values) {
  if (values.empty()) return NAN;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

/// Every run, rounded to whole units, apart by blanks.
inline std::string list(const std::vector<double>& values) {
  std::string text;
  char one[32];
  for (double v : values) {
    std::snprintf(one, sizeof one, "%s%.0f", text.empty() ? "" : " ", v);
    text += one;
  }
  return text;
}

}  // namespace bench
