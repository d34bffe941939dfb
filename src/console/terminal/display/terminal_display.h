#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "console/display.h"
#include "console/screen/screen.h"
#include "console/terminal/display/presentation_queue.h"
#include "console/terminal/display/screen_renderer.h"
#include "console/terminal/tty/terminal.h"

namespace console {

/// Draws a Screen on the real terminal through terminfo: PC colours mapped
/// to the terminal's, code page 437 mapped to what the terminal can show,
/// only what changed redrawn, one write(2) per frame.
///
/// show() only queues a copy of the Screen with its moment; the presenter
/// thread writes each frame when its moment is heard (`heard_at`, from the
/// speaker), a few milliseconds early so that it is on the glass as its
/// tone starts. show(), redraw() and finish() may be called from different
/// threads.
class TerminalDisplay final : public Display {
 public:
  /// How long before its moment is heard a frame is written: the time to
  /// render and write it and for a terminal to put it on the glass.
  static constexpr milliseconds kLead{5};
  /// How often the presenter asks again while a moment is not yet heard.
  static constexpr milliseconds kUnheardPoll{2};

  TerminalDisplay(Terminal& terminal, HeardAt heard_at);
  ~TerminalDisplay() override;

  void show(const Screen& screen, TimePoint at) override;
  void takeBack(TimePoint from) override;
  /// Draws the last Screen presented again in full, at the terminal's size
  /// now (after a resize, say).
  void redraw();
  /// Writes every frame still queued at once (the program has waited for its
  /// moments by now, or nobody is left to see them), then leaves the cursor
  /// at the last Screen's cursor with the attributes reset, so that the
  /// shell's prompt follows the program's text.
  void finish();

 private:
  void present();
  void draw(std::vector<Screen> frames);
  void writeAll(const std::string& bytes);

  Terminal& terminal_;

  // The queue and the presenter's life.
  std::mutex queue_mutex_;
  std::condition_variable queue_changed_;
  std::condition_variable presenter_idle_;
  PresentationQueue queue_;
  bool drawing_ = false;    // the presenter has frames taken but not yet written
  bool finishing_ = false;  // every frame is due at once
  bool stopping_ = false;

  // What is on the terminal.
  std::mutex draw_mutex_;
  ScreenRenderer renderer_;
  std::optional<Screen> last_presented_;

  std::thread presenter_;
};

}  // namespace console
