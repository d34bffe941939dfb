#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace e2e {

/// The program as a desktop user runs it: as an ordinary user, who gets no
/// real-time priority, from a copy of the binary in a folder that user can
/// read (the build folder need not be). The user is `nobody`, whom every
/// Debian system has, so that nothing need be made for it. Needs root, to
/// switch to that user with setpriv. The destructor removes the copy.
class OrdinaryUser {
 public:
  static constexpr const char* kName = "nobody";

  OrdinaryUser();
  ~OrdinaryUser();
  OrdinaryUser(const OrdinaryUser&) = delete;
  OrdinaryUser& operator=(const OrdinaryUser&) = delete;

  /// Why the program cannot run as that user here; empty when it can.
  const std::string& error() const { return error_; }
  bool ok() const { return error_.empty(); }
  /// The command that runs the copy of the program as that user.
  std::vector<std::string> command() const;
  /// The command that runs `argv` as that user.
  std::vector<std::string> commandFor(const std::vector<std::string>& argv) const;
  /// The same as one /bin/sh command line, for a tmux pane.
  std::string shellCommand() const;

 private:
  std::string folder_;
  std::string binary_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  std::string error_;
};

}  // namespace e2e
