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
    error_ = "switching to the user learner needs root";
    return;
  }
  if (getpwnam(kName) == nullptr) {
    error_ = "no user learner (useradd -M -s /usr/sbin/nologin learner)";
    return;
  }
  char folder[] = "/tmp/keywarbler-learner-XXXXXX";
  if (mkdtemp(folder) == nullptr) {
    error_ = "cannot make a folder for the program's copy";
    return;
  }
  folder_ = folder;
  binary_ = folder_ + "/keywarbler";
  std::error_code failed;
  std::filesystem::copy_file(keywarblerBinary(), binary_, failed);
  if (failed || chmod(folder, 0755) != 0 || chmod(binary_.c_str(), 0755) != 0) {
    error_ = "cannot copy the program where learner can read it";
  }
}

OrdinaryUser::~OrdinaryUser() {
  std::error_code ignored;
  if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
}

std::vector<std::string> OrdinaryUser::command() const {
  return {"setpriv", std::string("--reuid=") + kName, std::string("--regid=") + kName,
          "--clear-groups", binary_};
}

std::string OrdinaryUser::shellCommand() const {
  std::string line;
  for (const std::string& word : command()) line += (line.empty() ? "" : " ") + shellQuote(word);
  return line;
}

}  // namespace e2e
