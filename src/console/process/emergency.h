#pragma once

namespace console {

/// What must be undone however the program ends, even from a signal handler
/// after a crash: the terminal's modes, a tone still sounding. Hooks are
/// registered at start-up, before any thread starts, and must be
/// async-signal-safe. runEmergencyHooks() runs each hook at most once.
void addEmergencyHook(void (*hook)());
void runEmergencyHooks();

}  // namespace console
