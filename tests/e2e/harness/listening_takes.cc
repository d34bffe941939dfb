/*
 * Repeats a listening test until a take hears nothing wrong, keeping what the failed takes heard
 * for the report.
 */
#include "e2e/harness/listening_takes.h"

#include <iostream>

namespace e2e {

Take listenInTakes(int takes, const std::string& right, const std::function<Take()>& listen_once) {
  std::string reports;
  for (int take = 1; take <= takes; ++take) {
    Take heard = listen_once();
    if (!heard.could_listen) return heard;
    if (heard.problems.empty()) {
      if (take > 1) std::cout << right << " on take " << take << "; before it:\n" << reports;
      return heard;
    }
    reports += "take " + std::to_string(take) + ":\n" + heard.problems;
  }
  // With `takes` at 0 or below the loop never runs, and this still returns a failure.
  return {true, "no take out of " + std::to_string(takes) + " was " + right + ":\n" + reports};
}

}  // namespace e2e
