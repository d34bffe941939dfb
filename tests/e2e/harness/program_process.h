#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "e2e/harness/tmux_session.h"

namespace e2e {

/// A pane command that runs the program in the pane's foreground as the
/// shell would, with its process id noted in the session's folder first.
/// `prelude` runs before it in the same shell (e.g. "trap '' HUP").
std::string commandNotingPid(const std::string& prelude = "");

/// The process id that commandNotingPid noted, waiting for it to appear.
std::optional<pid_t> notedPid(TmuxSession& session);

/// The process's state as /proc shows it ('R', 'S', 'T' stopped, 'Z' ended
/// but not reaped), or 0 once it is gone.
char processState(pid_t pid);

/// Whether the process has ended (gone or a zombie).
bool processEnded(pid_t pid);

/// CPU time (user and system) that the process has used, in seconds.
double processCpuSeconds(pid_t pid);

}  // namespace e2e
