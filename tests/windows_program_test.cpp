// The 64-bit Windows program under Wine: the same dialogues as on Linux, with the line
// ends that text mode writes, followed by the command interpreter's own pause prompt.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dialogue_cases.hpp"
#include "terminal_session.hpp"
#include "test_support.hpp"

namespace rectangle {
namespace {

using testing::DialogueCase;
using testing::expected_output;
using testing::JobEvent;
using testing::ProgramRun;

const std::vector<std::string> kWineEnvironment = {"WINEPREFIX=" WINE_PREFIX, "WINEDEBUG=-all",
                                                   "WINEDLLOVERRIDES=mscoree,mshtml=", "LC_ALL=C"};

/// What Wine's command interpreter writes for "pause" (in an English locale).
constexpr std::string_view kInterpreterPause = "Press any key";

/// Skips the test where the Windows program cannot run here; under CI that is a failure.
#define REQUIRE_WINDOWS_PROGRAM()                                                          \
  do {                                                                                     \
    if (!std::filesystem::exists(RECTANGLE_WINDOWS_PROGRAM)) {                             \
      if (std::getenv("CI") != nullptr) FAIL() << RECTANGLE_WINDOWS_PROGRAM " is missing"; \
      GTEST_SKIP() << RECTANGLE_WINDOWS_PROGRAM " is missing (make windows builds it)";    \
    }                                                                                      \
  } while (false)

ProgramRun run_under_wine(const std::string& input, std::vector<std::string> environment) {
  environment.insert(environment.end(), kWineEnvironment.begin(), kWineEnvironment.end());
  return testing::run_command({WINE_PROGRAM, RECTANGLE_WINDOWS_PROGRAM}, input, environment);
}

std::string with_crlf(std::string_view text) {
  std::string lines;
  for (const char c : text) {
    if (c == '\n') lines.push_back('\r');
    lines.push_back(c);
  }
  return lines;
}

class WindowsProgramOnAPipe : public ::testing::TestWithParam<DialogueCase> {};

TEST_P(WindowsProgramOnAPipe, WritesTextModeBytesThenRunsThePause) {
  REQUIRE_WINDOWS_PROGRAM();
  const DialogueCase& c = GetParam();
  const ProgramRun run = run_under_wine(c.input, c.environment);
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_status, 0);
  const std::string expected = with_crlf(expected_output(c.area, c.perimeter));
  ASSERT_GE(run.output.size(), expected.size()) << run.output;
  EXPECT_EQ(run.output.substr(0, expected.size()), expected);
  EXPECT_TRUE(run.output.substr(expected.size()).starts_with(kInterpreterPause))
      << "after the perimeter: " << run.output.substr(expected.size());
}

INSTANTIATE_TEST_SUITE_P(Dialogue, WindowsProgramOnAPipe,
                         ::testing::ValuesIn(testing::dialogue_cases()),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(WindowsProgramAtAConsole, ShowsTheRussianTextsAsCharacters) {
  REQUIRE_WINDOWS_PROGRAM();
  // Wine gives the program a console on a terminal and shows it in the terminal's UTF-8.
  std::vector<std::string> environment = kWineEnvironment;
  environment.back() = "LC_ALL=C.UTF-8";
  testing::TerminalSession console(testing::TerminalOptions{
      .command = {WINE_PROGRAM, RECTANGLE_WINDOWS_PROGRAM},
      .environment = environment,
      .piped_input = "5 3\n",
  });
  const JobEvent event = console.next_event(std::chrono::seconds(60));
  EXPECT_EQ(event.kind, JobEvent::Kind::exited);
  EXPECT_EQ(event.value, 0);
  const std::string_view shown[] = {
      "*****Вычисление сторон прямоугольника*****", "Пожалуйста введите длину прямоугольника",
      "Пожалуйста введите ширину прямоугольника",   "Ваша площадь прямоугольника равна===15",
      "Ваш периметр прямоугольника равен===16",     kInterpreterPause};
  for (const std::string_view text : shown) {
    EXPECT_TRUE(console.wait_for(text)) << text << " is not on the screen:\n" << console.screen();
  }
}

}  // namespace
}  // namespace rectangle
