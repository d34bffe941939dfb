/*
 * Turns the program's arguments into one action for main() to carry out, and builds the texts that
 * main() prints for help and version. The parser prints nothing and does not exit: a bad command
 * line comes back as kUsageError with a finished one-line message. The two texts are built on
 * first use and kept until the process ends.
 */
#include "app/command_line.h"

#include <string>
#include <string_view>

#include "app/exit_codes.h"
#include "app/version.h"

namespace app {

CommandLine parseCommandLine(int argc, const char* const* argv) {
  // The default CommandLine means kRun. Returning here also covers an argc of 0, so argv[1] is
  // read below only when it exists.
  if (argc <= 1) return {};
  std::string_view first = argv[1];
  if (argc == 2 && (first == "--help" || first == "-h")) return {CommandLine::Action::kHelp, ""};
  if (argc == 2 && (first == "--version" || first == "-V")) {
    return {CommandLine::Action::kVersion, ""};
  }
  // A leading dash makes an option, except for a lone dash: "-x" gives "unknown option '-x'",
  // while "-" and "run" give "unexpected argument".
  std::string error = first.starts_with('-') && first != "-"
                          ? "unknown option '" + std::string(first) + "'"
                          : "unexpected argument '" + std::string(first) + "'";
  // A known option followed by more is not itself at fault, so the message names the next
  // argument: "--help foo" reports 'foo'.
  if (argc > 2 && (first == "--help" || first == "-h" || first == "--version" || first == "-V")) {
    error = "unexpected argument '" + std::string(argv[2]) + "'";
  }
  return {CommandLine::Action::kUsageError, error + " (try 'keywarbler --help')"};
}

// The exit status in the help text is the one the program ends with.
const char* helpText() {
  // Static because the caller gets a bare pointer into this string, which must outlive the call.
  static const std::string text =
      std::string(
          "Usage: keywarbler [--help | --version]\n"
          "\n"
          "A Morse-code teaching aid for the terminal. Press a key and see the\n"
          "character and its Morse code while you hear it as a 750 Hz tone.\n"
          "\n"
          "Keys:\n"
          "  A-Z, 0-9             shown, then sounded\n"
          "  a-z and , . ? ; : / - ' ( ) _\n"
          "                       sounded, then shown\n"
          "  Space, Tab           a pause, then five or ten blanks\n"
          "  Enter                a pause, then a new line\n"
          "  Esc                  leave practice; any key then ends the program\n"
          "  Ctrl-\\               Ctrl-Break: end at once (exit status ") +
      std::to_string(kBreakExitCode) +
      ")\n"
      "\n"
      "Sound goes to the default sound output (PipeWire, PulseAudio or ALSA);\n"
      "without one, to the Linux console's own speaker; without that, the\n"
      "program keeps its rhythm silently and says so when it ends.\n"
      "\n"
      "Needs a terminal of at least 80 columns by 25 rows.\n";
  return text.c_str();
}

const char* versionText() {
  static const std::string text = std::string("keywarbler ") + kVersion + "\n";
  return text.c_str();
}

}  // namespace app
