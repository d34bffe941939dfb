/*
 * Keeps a fixed table of clean-up functions and runs it newest first, at most once per process,
 * using atomics because a signal handler may start the run.
 */
#include "console/terminal/process/emergency.h"

#include <atomic>
#include <cassert>

namespace console {

namespace {

void (*g_hooks[kMaxEmergencyHooks])() = {};
std::atomic<int> g_hook_count{0};
std::atomic<bool> g_ran{false};

}  // namespace

void addEmergencyHook(void (*hook)()) {
  int slot = g_hook_count.load();
  assert(slot < kMaxEmergencyHooks && "more emergency hooks than kMaxEmergencyHooks");
  if (slot < kMaxEmergencyHooks) {
    g_hooks[slot] = hook;
    // Stored after the slot is filled, so a signal in between never calls an empty slot.
    g_hook_count.store(slot + 1);
  }
}

void runEmergencyHooks() {
  if (g_ran.exchange(true)) return;
  for (int i = g_hook_count.load() - 1; i >= 0; --i) g_hooks[i]();
}

}  // namespace console
