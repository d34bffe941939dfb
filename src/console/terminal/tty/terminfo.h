#pragma once

#include <string>

// Thin wrappers over ncurses' terminfo layer. Its header defines a macro for
// every capability name (lines, columns, clear_screen, ...), so only
// terminfo.cc includes it.

namespace console::terminfo {

enum class LoadResult { kLoaded, kUnknownTerminal, kNoDatabase };

/// Loads the description of terminal type `name` (setupterm); `fd` is the
/// terminal it describes.
LoadResult load(const std::string& name, int fd);

/// A capability of the loaded description: a string (empty when absent), a
/// number (-1 when absent) or a flag.
std::string stringCapability(const char* name);
int numberCapability(const char* name);
bool flagCapability(const char* name);

/// `capability` with its parameters filled in (tiparm) and its padding
/// removed (tputs), ready to be written. Needs no description loaded.
std::string expand(const std::string& capability);
std::string expand(const std::string& capability, int p1);
std::string expand(const std::string& capability, int p1, int p2);

}  // namespace console::terminfo
