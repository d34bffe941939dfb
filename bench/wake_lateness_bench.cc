// How late the program's thread wakes from its pauses: the real SteadyClock
// sleeping to absolute deadlines 150 ms apart, as the keyer's dots and gaps
// do, at the priority it is run with. Run it beside CPU hogs (two
// `yes > /dev/null` on a two-core machine), as root and as an ordinary user,
// to choose how far ahead of the clock the timeline may run.
//
//   build-bench/bench/wake_lateness_bench [pauses]    (default: 200, 30 s)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "console/clock.h"

int main(int argc, char** argv) {
  const int pauses = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  console::SteadyClock clock;
  std::vector<double> late_ms;
  late_ms.reserve(static_cast<size_t>(pauses));
  console::TimePoint deadline = clock.now();
  for (int i = 0; i < pauses; ++i) {
    deadline += std::chrono::milliseconds(150);
    clock.sleepUntil(deadline);
    late_ms.push_back(std::chrono::duration<double, std::milli>(clock.now() - deadline).count());
    deadline = std::max(deadline, clock.now());
  }
  std::sort(late_ms.begin(), late_ms.end());
  const auto at = [&](double fraction) {
    return late_ms[std::min(late_ms.size() - 1, static_cast<size_t>(fraction * late_ms.size()))];
  };
  std::printf(
      "wake-up lateness over %d pauses of 150 ms: median %.2f ms, 99th %.2f ms, "
      "worst %.2f ms; over 10 ms: %ld\n",
      pauses, at(0.5), at(0.99), late_ms.back(),
      std::count_if(late_ms.begin(), late_ms.end(), [](double l) { return l > 10; }));
}
