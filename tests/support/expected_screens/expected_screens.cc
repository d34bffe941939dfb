/*
 * Parses the expected-screens file and hands out its screens as raw lines or as parsed rows. The
 * file is loaded on first use into one static Fixture, which every later lookup shares. A screen
 * request finds the stored lines by name and runs each through parseRow, which also fills in the
 * placeholders, taking the prompt from that same Fixture.
 */
#include "support/expected_screens/expected_screens.h"

#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#include "app/version.h"

namespace expected_screens {

namespace {

// The file, read once: its prompt and each screen's row lines with the
// screen's rest background.
struct Fixture {
  std::string prompt;
  // Maps a screen's name to its lines and rest background; std::less<> lets a string_view be
  // looked up without building a string.
  std::map<std::string, std::pair<std::vector<std::string>, int>, std::less<>> screens;
};

// An unreadable file is reported once and leaves the Fixture empty, so later lookups find no
// screen and the prompt is empty.
const Fixture& fixture() {
  static const Fixture loaded = [] {
    Fixture fixture;
    std::ifstream file(KEYWARBLER_EXPECTED_SCREENS);
    if (!file) std::cerr << "cannot read " << KEYWARBLER_EXPECTED_SCREENS << "\n";
    std::string name;
    for (std::string line; std::getline(file, line);) {
      // Blank lines are dropped even inside a screen, so a row without text has to be written as
      // "-" to keep its place.
      if (line.empty() || line[0] == '#') continue;
      if (line.rfind("prompt ", 0) == 0) {
        fixture.prompt = line.substr(7);
      } else if (line.rfind("screen ", 0) == 0) {
        // Searching from the right lets the name hold spaces: "screen practice header rest black"
        // gives "practice header".
        const std::size_t rest = line.rfind(" rest ");
        name = line.substr(7, rest - 7);
        fixture.screens[name] = {{},
                                 line.substr(rest + 6) == "black" ? kBlack : kDefaultBackground};
      } else if (line == "end") {
        // With the name cleared, stray lines between screens are ignored.
        name.clear();
      } else if (!name.empty()) {
        fixture.screens[name].first.push_back(line);
      }
    }
    return fixture;
  }();
  return loaded;
}

// The search resumes after the inserted text, so a replacement that contains `from` cannot loop
// for ever.
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

ExpectedRow parseRow(std::string_view line, int rest_background) {
  ExpectedRow row{{}, rest_background};
  if (line == "-") return row;
  while (!line.empty()) {
    const std::size_t colon = line.find(':');
    // The bar is sought after the colon, so a segment's text may contain ':' but not '|'. A piece
    // lacking either mark ends the parse, keeping the segments before it.
    const std::size_t bar = line.find('|', colon);
    if (colon == std::string_view::npos || bar == std::string_view::npos) break;
    std::string colour(line.substr(0, colon));
    Segment segment{std::string(line.substr(colon + 1, bar - colon - 1)), 0};
    segment.blink = !colour.empty() && colour.back() == 'b';
    // std::stoi stops at the first non-digit, so "14b" gives 14 once the blink flag has been taken
    // from its last letter.
    segment.colour = std::stoi(colour);
    replaceAll(segment.text, "{version}", app::kVersion);
    replaceAll(segment.text, "{prompt}", titlePrompt());
    // Only a segment that is "{any}" as a whole becomes open text; inside longer text it stays
    // literal.
    if (segment.text == "{any}") segment.text = kAnyText;
    row.segments.push_back(std::move(segment));
    line.remove_prefix(bar + 1);
  }
  return row;
}

std::string rowText(const ExpectedRow& row) {
  std::string text;
  for (const Segment& segment : row.segments) {
    text += segment.text == kAnyText ? "*" : segment.text;
  }
  return text;
}

namespace {

// The screen `name`'s row lines and rest background; null, with a line on
// standard error, when there is no such screen.
const std::pair<std::vector<std::string>, int>* findScreen(std::string_view name) {
  // The returned pointer refers into the static Fixture, which is not changed after loading, so it
  // stays valid between calls.
  const auto found = fixture().screens.find(name);
  if (found != fixture().screens.end()) return &found->second;
  std::cerr << "no screen \"" << name << "\" in " << KEYWARBLER_EXPECTED_SCREENS << "\n";
  return nullptr;
}

}  // namespace

std::vector<ExpectedRow> screen(std::string_view name) {
  std::vector<ExpectedRow> rows;
  if (const auto* found = findScreen(name)) {
    for (const std::string& line : found->first) rows.push_back(parseRow(line, found->second));
  }
  return rows;
}

std::vector<std::string> screenLines(std::string_view name) {
  const auto* found = findScreen(name);
  return found ? found->first : std::vector<std::string>{};
}

const std::string& titlePrompt() { return fixture().prompt; }

}  // namespace expected_screens
