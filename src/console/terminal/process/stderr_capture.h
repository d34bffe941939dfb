#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace console {

/// Keeps standard error off the terminal while the program draws on it.
/// From construction until release() (or destruction), whatever is written
/// on descriptor 2, a sound library's complaint say, goes into a file in
/// memory instead of onto the screen, where the program can read it back
/// (stderrLinesSince) to tell the user the cause of a fault in its own words
/// once the terminal is given back. Nothing captured is replayed. An
/// emergency hook (console/emergency.h) gives descriptor 2 back on every
/// abnormal end, so that a crash's last words are seen; sanitizer reports
/// go to the real standard error throughout. One instance at a time; made
/// on the main thread before any other thread starts. When no file can be
/// made (no descriptor left), standard error stays as it is.
class StderrCapture {
 public:
  StderrCapture();
  ~StderrCapture();
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  /// Gives standard error back; safe to repeat.
  void release();
};

/// True while standard error is captured.
bool stderrCaptured();

/// Where the captured text ends now, for stderrLinesSince; 0 while standard
/// error is not captured.
std::size_t stderrMark();

/// The lines written on standard error since `mark` (from stderrMark), up to
/// now, while it was captured; the last few kilobytes at most.
std::vector<std::string> stderrLinesSince(std::size_t mark);

}  // namespace console
