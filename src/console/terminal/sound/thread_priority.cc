#include "console/terminal/sound/thread_priority.h"

#include <dirent.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cstdlib>

namespace console {

namespace {

// A modest real-time priority: above every ordinary thread, so neither the
// program's drawing nor other programs can starve the sound, and well below
// the kernel's threaded interrupt handlers (50), which feed the sound card.
sched_param soundPriority() {
  sched_param param{};
  param.sched_priority = sched_get_priority_min(SCHED_FIFO) + 9;
  return param;
}

}  // namespace

void raiseToRealTime() {
  const sched_param param = soundPriority();
  pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
}

std::vector<int> threadIds() {
  std::vector<int> ids;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(tasks)) {
      if (int id = std::atoi(entry->d_name); id > 0) ids.push_back(id);
    }
    closedir(tasks);
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

void raiseNewThreadsToRealTime(const std::vector<int>& before) {
  const sched_param param = soundPriority();
  for (int id : threadIds()) {
    if (!std::binary_search(before.begin(), before.end(), id)) {
      sched_setscheduler(id, SCHED_FIFO, &param);
    }
  }
}

}  // namespace console
