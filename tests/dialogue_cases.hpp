// The table of whole dialogues that the program's end-to-end tests run, on Linux and under
// Wine alike: what is typed, and the area and perimeter written for it.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace rectangle::testing {

struct DialogueCase {
  const char* name;
  std::string input;
  const char* area;
  const char* perimeter;
  /// Environment entries ("NAME=value") for the run.
  std::vector<std::string> environment = {};
};

inline void PrintTo(const DialogueCase& c, std::ostream* out) { *out << c.name; }

/// Every case, each with a name fit for a test.
const std::vector<DialogueCase>& dialogue_cases();

/// The program's whole output for these results, as Windows-1251 bytes with line feeds.
std::string expected_output(std::string_view area, std::string_view perimeter);

}  // namespace rectangle::testing
