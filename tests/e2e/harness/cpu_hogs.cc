/*
 * Starts shells that turn into spinning processes, and keeps their pids so that the destructor can
 * end them.
 */
#include "e2e/harness/cpu_hogs.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace e2e {

CpuHogs::CpuHogs(int count) {
  for (int i = 0; i < count; ++i) {
    // With exec, yes takes over the shell's pid; otherwise SIGKILL would end the shell and leave
    // yes spinning.
    char sh[] = "sh", flag[] = "-c", script[] = "exec yes > /dev/null";
    char* argv[] = {sh, flag, script, nullptr};
    pid_t pid = -1;
    if (posix_spawnp(&pid, "sh", nullptr, nullptr, argv, environ) == 0) {
      pids_.push_back(pid);
    } else {
      ok_ = false;
    }
  }
}

CpuHogs::~CpuHogs() {
  for (pid_t pid : pids_) kill(pid, SIGKILL);
  for (pid_t pid : pids_) waitpid(pid, nullptr, 0);
}

}  // namespace e2e
