/*
 * Builds a pane command whose shell notes its own pid in a file and then becomes the program, and
 * reads a process's state and CPU time from /proc. notedPid() needs a session that runs the
 * command from commandNotingPid(); the pid it returns is what the other functions take. A process
 * that is gone has no stat fields, which reads as state 0 and no CPU time.
 */
#include "e2e/harness/program_process.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

#include "e2e/harness/run_command.h"

namespace e2e {

namespace {

// The fields of /proc/<pid>/stat after the command name, which is in
// parentheses and may hold blanks.
std::vector<std::string> statFields(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  std::vector<std::string> fields;
  // The name may itself hold a ')', so the last one on the line ends it.
  std::size_t close = line.rfind(')');
  if (close == std::string::npos) return fields;
  std::istringstream rest(line.substr(close + 1));
  for (std::string field; rest >> field;) fields.push_back(field);
  return fields;
}

}  // namespace

std::string commandNotingPid(const std::string& prelude) {
  std::string script = prelude.empty() ? "" : prelude + "; ";
  // exec keeps the process, so the pid noted as $$ is also the program's.
  script += "echo $$ >\"$1/pid\"; exec \"$2\"";
  return "sh -c " + shellQuote(script) + " sh \"$E2E_FOLDER\" " + shellQuote(keywarblerBinary());
}

std::optional<pid_t> notedPid(TmuxSession& session) {
  pid_t pid = 0;
  session.waitFor([&] {
    std::ifstream(session.folder() + "/pid") >> pid;
    // A file that is absent or still empty leaves pid at 0, so the wait goes on.
    return pid > 0;
  });
  if (pid <= 0) return std::nullopt;
  return pid;
}

char processState(pid_t pid) {
  std::vector<std::string> fields = statFields(pid);
  if (fields.empty()) return 0;
  return fields[0][0];
}

bool processEnded(pid_t pid) {
  char state = processState(pid);
  return state == 0 || state == 'Z' || state == 'X';
}

double processCpuSeconds(pid_t pid) {
  std::vector<std::string> fields = statFields(pid);
  // utime and stime are fields 14 and 15 of the whole line, 12 and 13 here.
  if (fields.size() < 13) return 0;
  double ticks = std::stod(fields[11]) + std::stod(fields[12]);
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace e2e
