#pragma once

namespace console {

/// What must be undone however the program ends, even from a signal handler
/// after a crash: the terminal's modes, a tone still sounding. Hooks are
/// added by the main thread at start-up, before any thread starts (so no
/// thread can run the hooks while one is being added), and must be
/// async-signal-safe. runEmergencyHooks() runs each hook at most once, the
/// last added first. There is room for kMaxEmergencyHooks.
inline constexpr int kMaxEmergencyHooks = 8;
void addEmergencyHook(void (*hook)());
void runEmergencyHooks();

}  // namespace console
