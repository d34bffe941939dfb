#pragma once

#include <sys/types.h>

#include <vector>

namespace e2e {

/// A busy machine as learners have one: two processes that spin at normal
/// priority (`sh -c 'exec yes > /dev/null'`), one for each core of a small
/// machine, as a build or an indexer beside the program would. They run
/// from construction until destruction, which stops them by their pids.
class CpuHogs {
 public:
  explicit CpuHogs(int count = 2);
  ~CpuHogs();
  CpuHogs(const CpuHogs&) = delete;
  CpuHogs& operator=(const CpuHogs&) = delete;

  /// Whether every hog started.
  bool ok() const { return ok_; }

 private:
  std::vector<pid_t> pids_;
  bool ok_ = true;
};

}  // namespace e2e
