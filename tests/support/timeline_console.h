#pragma once

#include <string>
#include <vector>

#include "console/console.h"
#include "support/fakes.h"

namespace testing_support {

/// Wraps a PcConsole and logs every call that makes a difference to the
/// user, stamped with its moment on the console's timeline, e.g. "0 write A ∙- ",
/// "0 tone 750", "150 off", "600 line end". Pauses show as the time moving.
class TimelineConsole final : public console::Console {
 public:
  explicit TimelineConsole(console::PcConsole& inner) : inner_(inner) {}

  void setTextColour(int number) override;
  void setBackgroundColour(int number) override;
  void clearScreen() override;
  void write(std::string_view text) override;
  void writeLineEnd() override;
  std::uint8_t readKey() override;
  bool keyWaiting() override;
  void waitForKey() override;
  void toneOn(int hertz) override;
  void toneOff() override;
  void pause(std::chrono::milliseconds duration) override;

  /// The log so far, and the moment of the last call's return as "N return".
  std::vector<std::string> events();

  std::vector<std::string> log;

 protected:
  int finishProgram(int exit_code) override;

 private:
  void note(const std::string& what);

  long long momentMs() { return VirtualClock::msOf(inner_.moment()); }

  console::PcConsole& inner_;
};

}  // namespace testing_support
