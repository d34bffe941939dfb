/*
 * Copies the program into a fresh folder under /tmp and builds the setpriv commands that run it
 * with another user's ids. The constructor does the work that can fail and stops at the first
 * problem, leaving the reason in error_, so check ok() before using a command. command() wraps the
 * copy through commandFor(), and shellCommand() quotes that same result word by word.
 */
#include "e2e/harness/ordinary_user.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "e2e/harness/run_command.h"
#include "e2e/harness/tmux_session.h"

namespace e2e {

OrdinaryUser::OrdinaryUser() {
  if (geteuid() != 0) {
    error_ = std::string("switching to the user ") + kName + " needs root";
    return;
  }
  const passwd* user = getpwnam(kName);
  if (user == nullptr) {
    error_ = std::string("no user ") + kName;
    return;
  }
  // getpwnam() returns storage that a later call may overwrite, so the ids are copied out.
  uid_ = user->pw_uid;
  gid_ = user->pw_gid;
  char folder[] = "/tmp/keywarbler-user-XXXXXX";
  if (mkdtemp(folder) == nullptr) {
    error_ = "cannot make a folder for the program's copy";
    return;
  }
  folder_ = folder;
  binary_ = folder_ + "/keywarbler";
  std::error_code failed;
  std::filesystem::copy_file(keywarblerBinary(), binary_, failed);
  // mkdtemp() makes the folder with mode 0700; unless it is opened, the other user cannot reach
  // the copy.
  if (failed || chmod(folder, 0755) != 0 || chmod(binary_.c_str(), 0755) != 0) {
    error_ = std::string("cannot copy the program where ") + kName + " can read it";
  }
}

OrdinaryUser::~OrdinaryUser() {
  std::error_code ignored;
  if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
}

std::vector<std::string> OrdinaryUser::command() const { return commandFor({binary_}); }

// By number: the user's own group need not have the user's name (nobody's
// is nogroup).
std::vector<std::string> OrdinaryUser::commandFor(const std::vector<std::string>& argv) const {
  std::vector<std::string> command = {"setpriv", "--reuid=" + std::to_string(uid_),
                                      "--regid=" + std::to_string(gid_), "--clear-groups"};
  command.insert(command.end(), argv.begin(), argv.end());
  return command;
}

std::string OrdinaryUser::shellCommand() const {
  std::string line;
  for (const std::string& word : command()) line += (line.empty() ? "" : " ") + shellQuote(word);
  return line;
}

}  // namespace e2e
