#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

namespace console {

/// Thrown by Console::endProgram to unwind to the one place that turns the
/// end into an exit code.
struct ProgramEnd {
  int exit_code;
};

/// The PC console, keyboard, speaker and pause as the Morse practice code
/// uses them. No operation reports an error. Ctrl-Break, pressed at any time,
/// ends the program (caret, C, line end, app::kBreakExitCode) at the next key read,
/// at the end of the next write, or at the end of the program.
class Console {
 public:
  virtual ~Console() = default;

  virtual void setTextColour(int number) = 0;
  virtual void setBackgroundColour(int number) = 0;
  virtual void clearScreen() = 0;
  /// Code page 437 text at the cursor; all of it is visible on return.
  virtual void write(std::string_view text) = 0;
  virtual void writeLineEnd() = 0;

  /// Waits for a key and returns its code, without echo.
  virtual std::uint8_t readKey() = 0;
  /// True when readKey would not wait; removes nothing.
  virtual bool keyWaiting() = 0;
  /// Blocks until keyWaiting() is true, without reading and without spinning.
  virtual void waitForKey() = 0;

  virtual void toneOn(int hertz) = 0;
  virtual void toneOff() = 0;
  virtual void pause(std::chrono::milliseconds duration) = 0;

  /// Ends the program with `exit_code`, unwinding by throwing ProgramEnd.
  [[noreturn]] void endProgram(int exit_code) { throw ProgramEnd{finishProgram(exit_code)}; }

 protected:
  /// Everything the end of the program does before it unwinds; returns the
  /// exit code to end with.
  virtual int finishProgram(int exit_code) = 0;
};

}  // namespace console
