#pragma once

#include <functional>
#include <string>

namespace e2e {

/// What one take of a listening test heard wrong, if anything.
struct Take {
  bool could_listen = true;  // false: no server or recorder, a fault of the setup
  std::string problems;      // empty when every check held
};

/// A shared machine may now and then stall the sound server itself for
/// longer than any buffer covers, so a take that went wrong is listened to
/// again with `listen_once`, up to `takes` takes. Returns the first take
/// that could not listen, or the first that heard nothing wrong (saying on
/// standard output, after a wrong one, what the takes before it heard), or
/// else "no take out of N was <right>:" with what every take heard.
Take listenInTakes(int takes, const std::string& right, const std::function<Take()>& listen_once);

}  // namespace e2e
