#include <pthread.h>
#include <sched.h>

#include "console/speaker_backends.h"

namespace console {

// A modest real-time priority: above every ordinary thread, so neither the
// program's drawing nor other programs can starve the sound, and well below
// the kernel's threaded interrupt handlers (50), which feed the sound card.
void raiseToRealTime() {
  sched_param param{};
  param.sched_priority = sched_get_priority_min(SCHED_FIFO) + 9;
  pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
}

}  // namespace console
