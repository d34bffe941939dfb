#pragma once

#include <vector>

namespace console {

/// Moves the calling thread to real-time scheduling (SCHED_FIFO) where the
/// system allows it, so that a sound thread is not starved on a busy
/// machine; keeps the normal scheduling quietly where it does not.
void raiseToRealTime();

/// The ids of this process's threads, in order.
std::vector<int> threadIds();
/// Moves every thread not in `before` to the same real-time scheduling:
/// for the helper threads that a sound library starts when a device opens
/// (a sound server's client thread, say), which feed the device as much as
/// the sound thread does.
void raiseNewThreadsToRealTime(const std::vector<int>& before);

}  // namespace console
