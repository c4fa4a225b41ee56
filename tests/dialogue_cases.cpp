/*
 * Composes the screens the tests expect and holds the table of typed inputs with their results.
 * Composition works in UTF-8: stored texts are converted first, then joined with the typed lines
 * and results in the dialogue's order. Only the joined screen is put into its final form, either
 * Windows-1251 bytes or UTF-8 with CR LF line ends. The results are literal strings rather than
 * computed ones, so the table does not repeat the arithmetic it checks.
 */
#include "dialogue_cases.hpp"

#include "text_compare.hpp"

namespace rectangle::testing {

std::string screen_text(std::string_view stored) { return utf8_from_cp1251(stored); }

// Trims only the ends, so spaces between words stay: the banner loses its 26 leading spaces and
// both line feeds.
std::string shown_text(std::string_view stored) {
  const std::string text = screen_text(stored);
  const std::size_t first = text.find_first_not_of(" \n");
  // Without this return, a text of nothing but spaces and line feeds would pass npos to substr,
  // which throws.
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \n") - first + 1);
}

// The typed lines and results are appended unconverted, so they must already be UTF-8; a typed
// line brings its own line feed.
std::string dialogue_screen(std::string_view typed_length, std::string_view typed_width,
                            std::string_view area, std::string_view perimeter) {
  std::string screen = screen_text(texts::kBanner) + screen_text(texts::kLayoutNotice);
  screen += screen_text(texts::kLengthPrompt);
  screen += typed_length;
  screen += screen_text(texts::kWidthPrompt);
  screen += typed_width;
  screen += screen_text(texts::kAreaLabel);
  screen += area;
  screen += screen_text(texts::kPerimeterLabel);
  screen += perimeter;
  return screen;
}

// Both typed lines are empty because only the program's own writing counts here, with no terminal
// echo.
std::string expected_output(std::string_view area, std::string_view perimeter) {
  return cp1251_from_utf8(dialogue_screen("", "", area, perimeter));
}

// 5 and 3 give 5 * 3 = 15 and 2 * (5 + 3) = 16. Carriage returns go in last, so they also reach
// the echoed lines and the line feed after the key prompt.
std::string five_by_three_terminal_screen() {
  return with_crlf(dialogue_screen("5\n", "3\n", "15", "16") + screen_text(texts::kKeyPrompt) +
                   "\n");
}

// Expects bare line feeds: text that already has CR LF would come out with two carriage returns.
std::string with_crlf(std::string_view text) {
  std::string lines;
  for (const char c : text) {
    if (c == '\n') lines.push_back('\r');
    lines.push_back(c);
  }
  return lines;
}

const std::vector<DialogueCase>& dialogue_cases() {
  // A failed or skipped width counts as 0: "5abc" gives the length 5, then fails on the letters,
  // hence 0 and 10. "-1e39" becomes the largest negative float and fails, so the 5 is skipped: the
  // area is -0 and the doubled sum -inf. The NUL case passes its length, 5, because a string built
  // from a bare pointer would end at the NUL. In the broken tie the length rounds up to 1 + 2^-23;
  // adding -1 and doubling leaves 2^-22, written 2.38419e-007.
  static const std::vector<DialogueCase> cases{

      DialogueCase{"FiveByThree", "5\n3\n", "15", "16"},
      DialogueCase{"Fraction", "2.5\n4\n", "10", "13"},
      DialogueCase{"Millions", "1e6\n1e6\n", "1e+012", "4e+006"},
      DialogueCase{"MillionsTwoDigitExponents",
                   "1e6\n1e6\n",
                   "1e+12",
                   "4e+06",
                   {"PRINTF_EXPONENT_DIGITS=2"}},
      DialogueCase{
          "ExponentDigitsZero", "1e6\n1e6\n", "1e+12", "4e+06", {"PRINTF_EXPONENT_DIGITS=0"}},
      DialogueCase{
          "ExponentDigitsThree", "1e6\n1e6\n", "1e+012", "4e+006", {"PRINTF_EXPONENT_DIGITS=3"}},
      DialogueCase{
          "ExponentDigitsEmpty", "1e6\n1e6\n", "1e+012", "4e+006", {"PRINTF_EXPONENT_DIGITS="}},
      DialogueCase{"Thousandths", "0.001\n0.002\n", "2e-006", "0.006"},
      DialogueCase{"Tenths", "0.1\n0.2\n", "0.02", "0.6"},
      DialogueCase{"NegativeLength", "-2\n3\n", "-6", "2"},
      DialogueCase{"NegativeZero", "-0\n3\n", "-0", "6"},
      DialogueCase{"AreaOverflows", "1e20\n1e20\n", "inf", "4e+020"},
      DialogueCase{"WidthPastTheLargestFloat", "1\n1e39\n", "3.40282e+038", "inf"},
      DialogueCase{"LengthRoundsToTheLargestFloat", "3.4028235e38\n1\n", "3.40282e+038", "inf"},
      DialogueCase{"NegativeOverflowThenSkipped", "-1e39\n5\n", "-0", "-inf"},
      DialogueCase{"TieWrittenWithEvenDigit", "100.0625\n1\n", "100.062", "202.125"},
      DialogueCase{"TieRoundedUpToEvenDigit", "100.1875\n1\n", "100.188", "202.375"},
      DialogueCase{"TinyNegativeIsNegativeZero", "-1e-50\n3\n", "-0", "6"},
      DialogueCase{"SmallestSubnormal", "1e-45\n1\n", "1.4013e-045", "2"},
      DialogueCase{"HexadecimalStopsAtX", "0x10\n7\n", "0", "0"},
      DialogueCase{"BothOnOneLine", "5 3\n", "15", "16"},
      DialogueCase{"DecimalComma", "2,5\n4\n", "0", "4"},
      // A second period ends the length and starts the width: .3, and the 2 is never read.
      DialogueCase{"TwoPeriods", "1.5.3\n2\n", "0.45", "3.6"},
      DialogueCase{"LettersAfterTheLength", "5abc\n3\n", "0", "10"},
      // The bytes just above '9' and just below '0' end a number like any other.
      DialogueCase{"ColonAfterTheLength", "12:30\n", "0", "24"},
      DialogueCase{"SlashAfterTheLength", "12/30\n", "0", "24"},
      DialogueCase{"EmptyLinesSkipped", "\n\n  \n5\n\n\n3\n", "15", "16"},
      DialogueCase{"CarriageReturnLineEnds", "5\r\n3\r\n", "15", "16"},
      DialogueCase{"NoInput", "", "0", "0"}, DialogueCase{"OnlyTheLength", "5", "0", "10"},
      DialogueCase{"LengthThenEnd", "-5\n", "-0", "-10"},
      DialogueCase{"NulByte",
                   std::string("\0"
                               "5\n3\n",
                               5),
                   "0", "0"},
      DialogueCase{"HighBytes", "\xC4\xE0 5\n3\n", "0", "0"},
      DialogueCase{"LoneSign", "-\n3\n", "0", "0"},
      DialogueCase{"ExponentWithoutDigits", "1e+\n3\n", "0", "0"},
      DialogueCase{"ZeroWidthAfterNegativeLength", "-4 x", "-0", "-8"},
      // 1 + 2^-24 is the tie between 1 and the next float; a final digit far out breaks it,
      // and the width -1 lays the difference bare in the perimeter.
      DialogueCase{"TieBrokenByTheLastOfAMillionDigits",
                   "1.000000059604644775390625" + std::string(1 << 20, '0') + "1 -1", "-1",
                   "2.38419e-007"},
      DialogueCase{"TieKeptAfterAMillionZeros",
                   "1.000000059604644775390625" + std::string(1 << 20, '0') + " -1", "-1", "0"}};
  return cases;
}

}  // namespace rectangle::testing
