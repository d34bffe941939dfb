#pragma once

#include <mutex>
#include <optional>

#include "console/display.h"
#include "console/screen/screen.h"
#include "console/terminal/screen_renderer.h"
#include "console/terminal/terminal.h"

namespace console {

/// Draws a Screen on the real terminal through terminfo: PC colours mapped
/// to the terminal's, code page 437 mapped to what the terminal can show,
/// only what changed redrawn, one write(2) per frame. show() and redraw() may
/// be called from different threads.
class TerminalDisplay final : public Display {
 public:
  explicit TerminalDisplay(Terminal& terminal);
  ~TerminalDisplay() override;

  void show(const Screen& screen, TimePoint at) override;
  /// Draws the last Screen shown again in full, at the terminal's size now
  /// (after a resize, say).
  void redraw();
  /// Leaves the cursor at the last Screen's cursor with the attributes reset,
  /// so that the shell's prompt follows the program's text.
  void finish();

 private:
  void writeAll(const std::string& bytes);

  Terminal& terminal_;
  std::mutex mutex_;
  ScreenRenderer renderer_;
  std::optional<Screen> last_shown_;
};

}  // namespace console
