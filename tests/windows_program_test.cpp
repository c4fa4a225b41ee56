// The 64-bit Windows program under Wine: the same dialogues as on Linux, with the line
// ends that text mode writes, followed by the command interpreter's own pause prompt.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dialogue_cases.hpp"
#include "process_runner.hpp"
#include "terminal_session.hpp"
#include "text_compare.hpp"

namespace rectangle {
namespace {

using testing::DialogueCase;
using testing::expected_output;
using testing::JobEvent;
using testing::ProgramRun;
using testing::with_crlf;

const std::vector<std::string> kWineEnvironment = {"WINEPREFIX=" WINE_PREFIX, "WINEDEBUG=-all",
                                                   "WINEDLLOVERRIDES=" WINE_DLL_OVERRIDES,
                                                   "LC_ALL=C"};

/// `arguments` run by Wine with the address space laid out without randomization. With it,
/// about one start of Wine in 3000 fails at once with status 1 ("failed to map the shared
/// user data": something else already lies where Windows keeps that page).
std::vector<std::string> wine(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), {SETARCH_PROGRAM, "-R", WINE_PROGRAM});
  return arguments;
}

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
  return testing::run_command(wine({RECTANGLE_WINDOWS_PROGRAM}), input, environment);
}

#ifdef RECTANGLE_WINDOWS_ZIP
/// The zip as `make package` builds it, unpacked into a folder of this test process's own.
const std::filesystem::path& unpacked_zip() {
  static const std::filesystem::path folder = [] {
    const std::filesystem::path unpacked =
        testing::empty_folder_of_this_process(RECTANGLE_SCRATCH_DIR "/zip-unpacked");
    testing::run_command({CMAKE_PROGRAM, "-E", "chdir", unpacked.string(), CMAKE_PROGRAM, "-E",
                          "tar", "xf", RECTANGLE_WINDOWS_ZIP},
                         "");
    return unpacked;
  }();
  return folder;
}
#endif

class WindowsProgramOnAPipe : public ::testing::TestWithParam<DialogueCase> {};

TEST_P(WindowsProgramOnAPipe, WritesTextModeBytesThenRunsThePause) {
  REQUIRE_WINDOWS_PROGRAM();
  const DialogueCase& c = GetParam();
  const ProgramRun run = run_under_wine(c.input, c.environment);
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_status, 0);
  const std::string expected = with_crlf(expected_output(c.area, c.perimeter));
  ASSERT_GE(run.output.size(), expected.size()) << run.output;
  EXPECT_TRUE(testing::same_text(expected, run.output.substr(0, expected.size())));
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
      .command = wine({RECTANGLE_WINDOWS_PROGRAM}),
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

#ifdef RECTANGLE_WINDOWS_ZIP
std::string file_text(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

/// Every line of `text` ends in CR LF, and no carriage return stands alone.
::testing::AssertionResult has_crlf_lines(const std::string& text) {
  bool every_line_ends_in_crlf = text.ends_with("\r\n");
  for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
    every_line_ends_in_crlf = every_line_ends_in_crlf && at > 0 && text[at - 1] == '\r';
  }
  if (!every_line_ends_in_crlf) return ::testing::AssertionFailure() << "a line without CR LF";
  if (std::count(text.begin(), text.end(), '\r') != std::count(text.begin(), text.end(), '\n')) {
    return ::testing::AssertionFailure() << "a carriage return stands alone";
  }
  return ::testing::AssertionSuccess();
}

TEST(WindowsZip, HoldsTheProgramAReadmeAndTheLicenceThatNotepadShowsRight) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(unpacked_zip())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"LICENSE.txt", "README.txt", "rectangle.exe"}));

  const std::string readme = file_text(unpacked_zip() / "README.txt");
  EXPECT_TRUE(readme.starts_with("\xEF\xBB\xBF")) << "UTF-8 with a byte order mark";
  EXPECT_TRUE(has_crlf_lines(readme));
  EXPECT_NE(readme.find("Введите длину"), std::string::npos) << "in Russian";
  EXPECT_NE(readme.find("Type the length"), std::string::npos) << "and in English";

  const std::string licence = file_text(unpacked_zip() / "LICENSE.txt");
  EXPECT_TRUE(licence.starts_with("MIT License\r\n")) << licence.substr(0, 40);
  EXPECT_TRUE(has_crlf_lines(licence));
}

TEST(WindowsZip, ItsProgramRunsTheDialogueUnderWine) {
  std::vector<std::string> environment = kWineEnvironment;
  const std::string program = (unpacked_zip() / "rectangle.exe").string();
  const ProgramRun run = testing::run_command(wine({program}), "5\n3\n", environment);
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_status, 0);
  const std::string expected = with_crlf(expected_output("15", "16"));
  EXPECT_TRUE(testing::same_text(expected, run.output.substr(0, expected.size())));
}

/// The folder of a Windows path in the installer's prefix.
std::filesystem::path in_installer_prefix(const std::string& path) {
  return std::filesystem::path(WINE_INSTALLER_PREFIX "/drive_c") / path;
}

std::vector<std::string> installer_environment() {
  return {"WINEPREFIX=" WINE_INSTALLER_PREFIX, "WINEDEBUG=-all",
          "WINEDLLOVERRIDES=" WINE_DLL_OVERRIDES, "LC_ALL=C"};
}

/// Every file under the prefix's drive that has "rectangle" in its name, any case.
std::vector<std::string> installed_rectangle_files() {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(
           in_installer_prefix(""), std::filesystem::directory_options::skip_permission_denied)) {
    std::string name = entry.path().filename().string();
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (name.find("rectangle") != std::string::npos) found.push_back(entry.path().string());
  }
  return found;
}

TEST(WindowsInstaller, InstallsRunsAndUninstallsWithoutATrace) {
  // A prefix of the test's own, made afresh: what the installer leaves must show.
  std::filesystem::remove_all(WINE_INSTALLER_PREFIX);
  const std::vector<std::string> environment = installer_environment();
  ASSERT_EQ(testing::run_command({SETARCH_PROGRAM, "-R", WINEBOOT_PROGRAM, "--init"}, "",
                                 environment, 300)
                .exit_status,
            0);
  // The prefix finished before the installer runs.
  testing::run_command({WINESERVER_PROGRAM, "-w"}, "", environment, 300);
  ASSERT_TRUE(installed_rectangle_files().empty());

  const ProgramRun install = testing::run_command(
      wine({"msiexec", "/i", RECTANGLE_WINDOWS_MSI, "/qn"}), "", environment, 300);
  ASSERT_EQ(install.exit_status, 0) << install.output;
  const std::filesystem::path folder = in_installer_prefix("Program Files/Rectangle");
  for (const char* name : {"rectangle.exe", "README.txt", "LICENSE.txt"}) {
    EXPECT_TRUE(std::filesystem::exists(folder / name)) << name;
  }
  const std::vector<std::string> installed = installed_rectangle_files();
  EXPECT_TRUE(std::any_of(installed.begin(), installed.end(), [](const std::string& path) {
    return path.ends_with("/Start Menu/Programs/Rectangle.lnk");
  })) << "a Start-menu shortcut";

  const ProgramRun run = testing::run_command(wine({"C:\\Program Files\\Rectangle\\rectangle.exe"}),
                                              "5\n3\n", environment);
  EXPECT_EQ(run.exit_status, 0);
  const std::string expected = with_crlf(expected_output("15", "16"));
  EXPECT_TRUE(testing::same_text(expected, run.output.substr(0, expected.size())));

  const ProgramRun uninstall = testing::run_command(
      wine({"msiexec", "/x", RECTANGLE_WINDOWS_MSI, "/qn"}), "", environment, 300);
  EXPECT_EQ(uninstall.exit_status, 0) << uninstall.output;
  EXPECT_EQ(installed_rectangle_files(), std::vector<std::string>{}) << "left behind";
}
#endif

}  // namespace
}  // namespace rectangle
