// The table of whole dialogues that the program's end-to-end tests run, on Linux and under
// Wine alike: what is typed, and the area and perimeter written for it; and the dialogue's
// screen for the pipe, terminal and Wine tests, made of the program's own texts
// (src/texts.hpp), so that a changed message is changed there alone. (What the texts are,
// byte for byte, the documents' examples hold: tests/document_examples.py.)
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "texts.hpp"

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

/// The dialogue as UTF-8 text with line feeds: the texts, with `typed_length` and
/// `typed_width` (the lines a terminal echoes, or nothing) after their prompts, and the area
/// and perimeter after their labels.
std::string dialogue_screen(std::string_view typed_length, std::string_view typed_width,
                            std::string_view area, std::string_view perimeter);

/// The program's whole output for these results, as Windows-1251 bytes with line feeds.
std::string expected_output(std::string_view area, std::string_view perimeter);

/// A text of the program's, stored as Windows-1251, as a UTF-8 terminal shows it.
std::string screen_text(std::string_view stored);
/// The same without the spaces and line feeds around it: what a test looks for on a screen.
std::string shown_text(std::string_view stored);

/// The program's texts as a test looks for them (see shown_text).
inline const std::string kTitle = shown_text(texts::kBanner);
inline const std::string kLengthPrompt = shown_text(texts::kLengthPrompt);
inline const std::string kWidthPrompt = shown_text(texts::kWidthPrompt);
inline const std::string kAreaLabel = shown_text(texts::kAreaLabel);
inline const std::string kPerimeterLabel = shown_text(texts::kPerimeterLabel);
/// The pause's prompt.
inline const std::string kKeyPrompt = shown_text(texts::kKeyPrompt);

/// The whole screen of a terminal run with 5 and 3 typed, up to the key that ends it, in
/// UTF-8: the terminal echoes the typed lines and turns each line feed into CR LF.
std::string five_by_three_terminal_screen();

/// `text` with each line feed preceded by a carriage return.
std::string with_crlf(std::string_view text);

}  // namespace rectangle::testing
