// The 64-bit Windows program under Wine: the same dialogues as on Linux, with the line
// ends that text mode writes, followed by the command interpreter's own pause prompt.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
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

/// The environment of Wine in `prefix`: quiet, with the tests' DLL overrides, in the C locale
/// with UTF-8 (Wine reads the names of files in the locale's codeset: under plain C, a build
/// tree in a folder with Cyrillic letters in its name cannot be opened), whose language is
/// the system's (cmd.exe's words are English; LANGUAGE would choose Wine's translation).
std::vector<std::string> wine_environment(const std::string& prefix) {
  return {"WINEPREFIX=" + prefix, "WINEDEBUG=-all", "WINEDLLOVERRIDES=" WINE_DLL_OVERRIDES,
          "LC_ALL=C.UTF-8", "LANGUAGE="};
}

const std::vector<std::string> kWineEnvironment = wine_environment(WINE_PREFIX);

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
/// `zip` unpacked into a folder of this test process's own named `name`.
std::filesystem::path unpack(const std::string& zip, const std::string& name) {
  const std::filesystem::path unpacked =
      testing::empty_folder_of_this_process(RECTANGLE_SCRATCH_DIR "/" + name);
  testing::run_command(
      {CMAKE_PROGRAM, "-E", "chdir", unpacked.string(), CMAKE_PROGRAM, "-E", "tar", "xf", zip}, "");
  return unpacked;
}

/// The one folder in the zip: what "extract here" makes.
constexpr std::string_view kZipFolder = "rectangle-" RECTANGLE_VERSION "-win64";

/// The zip as `make package` builds it, unpacked.
const std::filesystem::path& unpacked_zip() {
  static const std::filesystem::path folder = unpack(RECTANGLE_WINDOWS_ZIP, "zip-unpacked");
  return folder;
}
#endif

/// The dialogue's text-mode bytes with `area` and `perimeter`, then the command interpreter's
/// pause prompt.
void expect_the_dialogue_then_the_pause(const ProgramRun& run, const char* area,
                                        const char* perimeter) {
  const std::string expected = with_crlf(expected_output(area, perimeter));
  ASSERT_GE(run.output.size(), expected.size()) << run.output;
  EXPECT_TRUE(testing::same_text(expected, run.output.substr(0, expected.size())));
  EXPECT_TRUE(run.output.substr(expected.size()).starts_with(kInterpreterPause))
      << "after the perimeter: " << run.output.substr(expected.size());
}

class WindowsProgramOnAPipe : public ::testing::TestWithParam<DialogueCase> {};

TEST_P(WindowsProgramOnAPipe, WritesTextModeBytesThenRunsThePause) {
  REQUIRE_WINDOWS_PROGRAM();
  const DialogueCase& c = GetParam();
  const ProgramRun run = run_under_wine(c.input, c.environment);
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_status, 0);
  expect_the_dialogue_then_the_pause(run, c.area, c.perimeter);
}

INSTANTIATE_TEST_SUITE_P(Dialogue, WindowsProgramOnAPipe,
                         ::testing::ValuesIn(testing::dialogue_cases()),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(WindowsProgramOnAPipe, ACtrlZEndsTheInputAndNothingAfterItIsRead) {
  // Text mode's end of a file or a pipe, kept by hand since the input is read raw; the
  // dialogue goes on as at the end of the input (the width 0).
  REQUIRE_WINDOWS_PROGRAM();
  const std::string kCtrlZ = "\x1A";
  const std::string kMegabyte(1 << 20, ' ');
  const struct {
    const char* name;
    std::string input;
    const char* area;
    const char* perimeter;
  } cases[] = {
      {"after both numbers, then more", "5 3" + kCtrlZ + "7 8\n", "15", "16"},
      {"between the numbers", "5" + kCtrlZ + "3\n", "0", "10"},
      {"on a line of its own", "5\n" + kCtrlZ + "\n3\n", "0", "10"},
      {"first", kCtrlZ + "5 3\n", "0", "0"},
      {"after a megabyte of white space", "5" + kMegabyte + kCtrlZ + "3\n", "0", "10"},
      // The width comes in a later read than the Ctrl-Z: that read must not happen.
      {"a megabyte before the width", "5" + kCtrlZ + kMegabyte + "3\n", "0", "10"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramRun run = run_under_wine(c.input, {});
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_status, 0);
    const std::string expected = with_crlf(expected_output(c.area, c.perimeter));
    EXPECT_TRUE(testing::same_text(expected, run.output.substr(0, expected.size())));
  }
}

TEST(WindowsProgramOnAPipe, WritesThatTakeNothingAreDroppedWithStatusZero) {
  // The C runtime's _write reporting 0 bytes every time: the program drops what it cannot
  // write and ends as usual; only the command interpreter's own pause prompt comes out.
  REQUIRE_WINDOWS_PROGRAM();
  std::vector<std::string> environment = kWineEnvironment;
  const ProgramRun run =
      testing::run_command(wine({RECTANGLE_WINDOWS_ZERO_WRITE_PROGRAM}), "5 3\n", environment, 60);
  ASSERT_FALSE(run.timed_out) << "the program wrote again and again";
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_TRUE(run.output.starts_with(kInterpreterPause)) << run.output;
}

TEST(WindowsProgramOnAPipe, ThePauseRunsTheSystemsCommandInterpreterNeverAPlantedOne) {
  // A cmd.exe planted in the program's folder and in the current one, where Windows looks
  // first for a program named without its folder: the pause runs the system's, unless
  // COMSPEC names an interpreter by its full path (from a drive's root, or a network
  // share), which is the user's own choice and is run as it is, even where it names
  // nothing (then there is no pause). A batch file in the current folder sets COMSPEC, then
  // starts the program; %~dp0 is that folder's full path, Z:\...\current\ under Wine.
  REQUIRE_WINDOWS_PROGRAM();
  const std::filesystem::path folder =
      testing::empty_folder_of_this_process(RECTANGLE_SCRATCH_DIR "/planted-cmd");
  const std::filesystem::path program = folder / "program";
  const std::filesystem::path current = folder / "current";
  for (const auto& planted : {program, current}) {
    std::filesystem::create_directories(planted);
    std::filesystem::copy_file(RECTANGLE_WINDOWS_PLANTED_CMD, planted / "cmd.exe");
  }
  std::filesystem::copy_file(RECTANGLE_WINDOWS_PROGRAM, program / "rectangle.exe");
  enum class Runs { system, planted, nothing };
  std::string too_long = "Z:\\";  // past the room the program reads COMSPEC into
  while (too_long.size() < 1200) too_long += "x\\";
  const struct {
    const char* name;
    std::string setting;  // the batch file's line that sets COMSPEC, if any
    Runs runs;
  } cases[] = {
      {"COMSPEC as Wine sets it", "", Runs::system},
      {"COMSPEC cleared", "@set COMSPEC=", Runs::system},
      {"COMSPEC naming a cmd.exe without its folder", "@set COMSPEC=cmd.exe", Runs::system},
      {"on the current folder's drive", "@set COMSPEC=Z:cmd.exe", Runs::system},
      {"from the current drive's root", "@set COMSPEC=%D:~2%cmd.exe", Runs::system},
      {"from a drive that is no letter", "@set COMSPEC=1%D:~1%cmd.exe", Runs::system},
      {"longer than any full path", "@set COMSPEC=" + too_long + "cmd.exe", Runs::system},
      {"a full path", "@set COMSPEC=%D%cmd.exe", Runs::planted},
      {"a full path with slashes", "@set COMSPEC=%D:\\=/%cmd.exe", Runs::planted},
      {"a full path from a small drive letter", "@set COMSPEC=z%D:~1%cmd.exe", Runs::planted},
      {"a full path as a device name", "@set COMSPEC=\\\\?\\%D%cmd.exe", Runs::planted},
      {"a full path to nothing on drive A:", "@set COMSPEC=A:\\cmd.exe", Runs::nothing},
      {"a full path to nothing on drive a:", "@set COMSPEC=a:\\cmd.exe", Runs::nothing},
      {"a full path to nothing on drive z:", "@set COMSPEC=z:\\none\\cmd.exe", Runs::nothing},
      {"a drive's root", "@set COMSPEC=Z:\\", Runs::nothing},
      {"a network share's name alone", "@set COMSPEC=\\\\x", Runs::nothing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(current / "run.bat", std::ios::binary)
        << "@set D=%~dp0\r\n"
        << c.setting << "\r\n@..\\program\\rectangle.exe\r\n";
    std::vector<std::string> command = {"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"",
                                        current.string()};
    const std::vector<std::string> interpreter =
        wine({"C:\\windows\\system32\\cmd.exe", "/c", "run.bat"});
    command.insert(command.end(), interpreter.begin(), interpreter.end());
    const ProgramRun run = testing::run_command(command, "5 3\n", kWineEnvironment);
    ASSERT_FALSE(run.timed_out);
    const std::string dialogue = with_crlf(expected_output("15", "16"));
    switch (c.runs) {
      case Runs::system:
        EXPECT_EQ(run.output.find("PLANTED"), std::string::npos) << run.output;
        expect_the_dialogue_then_the_pause(run, "15", "16");
        break;
      case Runs::planted:
        EXPECT_TRUE(testing::same_text(dialogue + "A PLANTED cmd.exe RAN", run.output));
        break;
      case Runs::nothing:
        EXPECT_TRUE(testing::same_text(dialogue, run.output));
        break;
    }
  }
}

TEST(WindowsProgramAtAConsole, ShowsTheRussianTextsAsCharacters) {
  REQUIRE_WINDOWS_PROGRAM();
  // Wine gives the program a console on a terminal and shows it in the terminal's UTF-8.
  testing::TerminalSession console(testing::TerminalOptions{
      .command = wine({RECTANGLE_WINDOWS_PROGRAM}),
      .environment = kWineEnvironment,
      .piped_input = "5 3\n",
  });
  const JobEvent event = console.next_event(std::chrono::seconds(60));
  EXPECT_EQ(event.kind, JobEvent::Kind::exited);
  EXPECT_EQ(event.value, 0);
  const std::string shown[] = {testing::kTitle,
                               testing::kLengthPrompt,
                               testing::kWidthPrompt,
                               testing::kAreaLabel + "15",
                               testing::kPerimeterLabel + "16",
                               std::string(kInterpreterPause)};
  for (const std::string& text : shown) {
    EXPECT_TRUE(console.wait_for(text)) << text << " is not on the screen:\n" << console.screen();
  }
}

TEST(WindowsProgramAtAConsole, CtrlZEndsOnlyWhatWasTypedSoFar) {
  // At a console, as in text mode, Ctrl-Z ends only what was typed so far and the reading
  // goes on (from a file or a pipe nothing after it is read): 5, Ctrl-Z, Enter, then 3 and
  // Enter is one number, 53. The terminal's own suspend key is turned off, so that Ctrl-Z
  // reaches Wine's console as a key.
  REQUIRE_WINDOWS_PROGRAM();
  std::vector<std::string> command = {"/bin/sh", "-c", "stty susp undef && exec \"$@\"", "sh"};
  const std::vector<std::string> program = wine({RECTANGLE_WINDOWS_PROGRAM});
  command.insert(command.end(), program.begin(), program.end());
  testing::TerminalSession console(
      testing::TerminalOptions{.command = command, .environment = kWineEnvironment});
  ASSERT_TRUE(console.wait_for(testing::kLengthPrompt)) << console.screen();
  // Wine's console takes keys once it has set the terminal to pass them on one by one.
  for (int i = 0; i < 6000 && (console.settings().c_lflag & ICANON) != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  console.type("5\x1A\r3\r");
  ASSERT_TRUE(console.wait_for(testing::kWidthPrompt)) << console.screen();
  console.type("4\r");
  ASSERT_TRUE(console.wait_for(kInterpreterPause)) << console.screen();
  EXPECT_NE(console.screen().find(testing::kAreaLabel + "212"), std::string::npos)
      << console.screen();
  EXPECT_NE(console.screen().find(testing::kPerimeterLabel + "114"), std::string::npos)
      << console.screen();
  console.type("x");
  const JobEvent event = console.next_event(std::chrono::seconds(60));
  EXPECT_EQ(event.kind, JobEvent::Kind::exited);
  EXPECT_EQ(event.value, 0);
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

/// The names in `folder`, sorted.
std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(WindowsZip, HoldsOneFolderWithTheProgramAReadmeAndTheLicenceThatNotepadShowsRight) {
  EXPECT_EQ(names_in(unpacked_zip()), std::vector<std::string>{std::string(kZipFolder)});
  const std::filesystem::path folder = unpacked_zip() / kZipFolder;
  EXPECT_EQ(names_in(folder),
            (std::vector<std::string>{"LICENSE.txt", "README.txt", "rectangle.exe"}));

  const std::string readme = file_text(folder / "README.txt");
  EXPECT_TRUE(readme.starts_with("\xEF\xBB\xBF")) << "UTF-8 with a byte order mark";
  EXPECT_TRUE(has_crlf_lines(readme));
  EXPECT_NE(readme.find("Введите длину"), std::string::npos) << "in Russian";
  EXPECT_NE(readme.find("Type the length"), std::string::npos) << "and in English";

  const std::string licence = file_text(folder / "LICENSE.txt");
  EXPECT_TRUE(licence.starts_with("MIT License\r\n")) << licence.substr(0, 40);
  EXPECT_TRUE(has_crlf_lines(licence));
}

TEST(WindowsZip, ItsProgramRunsTheDialogueUnderWine) {
  std::vector<std::string> environment = kWineEnvironment;
  const std::string program = (unpacked_zip() / kZipFolder / "rectangle.exe").string();
  const ProgramRun run = testing::run_command(wine({program}), "5\n3\n", environment);
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_status, 0);
  const std::string expected = with_crlf(expected_output("15", "16"));
  EXPECT_TRUE(testing::same_text(expected, run.output.substr(0, expected.size())));
}

/// A Wine prefix of an installer test's own, made afresh: what the installer leaves must
/// show. Runs msiexec and reads what is installed.
class InstallerPrefix {
 public:
  explicit InstallerPrefix(const std::string& name)
      : folder_(std::string(WINE_INSTALLER_PREFIX) + "-" + name),
        environment_(wine_environment(folder_.string())) {
    std::filesystem::remove_all(folder_);
    made_ = testing::run_command({SETARCH_PROGRAM, "-R", WINEBOOT_PROGRAM, "--init"}, "",
                                 environment_, 300)
                .exit_status == 0;
    settle();  // the prefix finished before the installer runs
  }

  /// A passing test's prefix goes (each holds some 700 MB); a failing one's stays, to be
  /// looked into.
  ~InstallerPrefix() {
    if (::testing::Test::HasFailure()) return;
    settle();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  InstallerPrefix(const InstallerPrefix&) = delete;
  InstallerPrefix& operator=(const InstallerPrefix&) = delete;

  bool made() const { return made_; }

  /// msiexec with `arguments` and /qn; its exit status as a POSIX parent sees it.
  int msiexec(const std::string& action, const std::string& package) {
    const int status =
        testing::run_command(wine({"msiexec", action, package, "/qn"}), "", environment_, 300)
            .exit_status;
    settle();
    return status;
  }

  ProgramRun run(const std::string& windows_path, const std::string& input) const {
    return testing::run_command(wine({windows_path}), input, environment_);
  }

  /// The path of a Windows path on the prefix's drive C.
  std::filesystem::path on_drive_c(const std::string& path) const {
    return folder_ / "drive_c" / path;
  }

  /// Every file under drive C that has "rectangle" in its name, any case.
  std::vector<std::string> rectangle_files() const {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(
             on_drive_c(""), std::filesystem::directory_options::skip_permission_denied)) {
      std::string name = entry.path().filename().string();
      std::transform(name.begin(), name.end(), name.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      if (name.find("rectangle") != std::string::npos) found.push_back(entry.path().string());
    }
    return found;
  }

  /// The Start-menu shortcuts named Rectangle.
  std::size_t shortcuts() const {
    const std::vector<std::string> files = rectangle_files();
    return static_cast<std::size_t>(
        std::count_if(files.begin(), files.end(), [](const std::string& path) {
          return path.ends_with("/Start Menu/Programs/Rectangle.lnk");
        }));
  }

  /// The prefix's machine registry (system.reg): each key's values by name, the key's path
  /// and the string values as Windows has them (a backslash once, no quotes).
  std::map<std::string, std::map<std::string, std::string>> machine_registry() const {
    const auto unescaped = [](std::string_view text) {
      std::string plain;
      for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) ++i;
        plain += text[i];
      }
      return plain;
    };
    std::map<std::string, std::map<std::string, std::string>> keys;
    std::ifstream registry(folder_ / "system.reg");
    std::map<std::string, std::string>* key = nullptr;
    std::string line;
    while (std::getline(registry, line)) {
      if (line.starts_with("[")) {
        key = &keys[unescaped(line.substr(1, line.rfind(']') - 1))];
      } else if (key != nullptr && line.starts_with("\"")) {
        const std::size_t equals = line.find("\"=");
        std::string_view value = std::string_view(line).substr(equals + 2);
        if (value.starts_with("str(")) value.remove_prefix(value.find(':') + 1);  // REG_EXPAND_SZ
        if (value.starts_with("\"") && value.ends_with("\"")) {
          value = value.substr(1, value.size() - 2);
        }
        (*key)[unescaped(std::string_view(line).substr(1, equals - 1))] = unescaped(value);
      }
    }
    // Wine 10 (Debian 13's) keeps the control set in ControlSet001, with CurrentControlSet a
    // link to it, as Windows does; Wine 8 (Debian 12's) keeps it in CurrentControlSet itself.
    const std::string stored = "System\\ControlSet001\\";
    const std::string current = "System\\CurrentControlSet\\";
    for (const auto& [name, values] : std::map(keys)) {
      if (!name.starts_with(stored)) continue;
      keys.try_emplace(current + name.substr(stored.size()), values);
    }
    return keys;
  }

  /// An entry of the installed programs.
  struct Entry {
    std::string product_code;
    std::string version;
    std::string location;
  };

  /// The entries named Rectangle among the installed programs.
  std::vector<Entry> installed() const {
    constexpr std::string_view uninstall = "\\CurrentVersion\\Uninstall\\";
    std::vector<Entry> entries;
    for (auto& [key, values] : machine_registry()) {
      const std::size_t at = key.find(uninstall);
      if (at == std::string::npos || values["DisplayName"] != "Rectangle") continue;
      entries.push_back(
          {key.substr(at + uninstall.size()), values["DisplayVersion"], values["InstallLocation"]});
    }
    return entries;
  }

  /// The DisplayVersion of each entry named Rectangle among the installed programs.
  std::vector<std::string> installed_versions() const {
    std::vector<std::string> versions;
    for (const Entry& entry : installed()) versions.push_back(entry.version);
    return versions;
  }

  /// The icon file that the installer registered for the products named Rectangle (where
  /// the installed-programs list takes it from), as a path on drive C.
  std::vector<std::filesystem::path> product_icons() const {
    std::vector<std::filesystem::path> icons;
    for (auto& [key, values] : machine_registry()) {
      if (!key.starts_with("Software\\Classes\\Installer\\Products\\") ||
          values["ProductName"] != "Rectangle") {
        continue;
      }
      std::string icon = values["ProductIcon"];
      if (!icon.starts_with("C:\\")) continue;
      std::replace(icon.begin(), icon.end(), '\\', '/');
      icons.push_back(on_drive_c(icon.substr(3)));
    }
    return icons;
  }

  /// The system's PATH, as the registry keeps it.
  std::string system_path() const {
    return machine_registry()["System\\CurrentControlSet\\Control\\Session Manager\\Environment"]
                             ["PATH"];
  }

  /// `command` run by a new command prompt in C:\, and what it wrote.
  ProgramRun in_a_new_prompt(const std::string& command, const std::string& input) const {
    return testing::run_command(wine({"cmd", "/c", "cd /d C:\\ && " + command}), input,
                                environment_);
  }

 private:
  /// Waits until Wine has ended every process of the prefix and written its registry out.
  void settle() const { testing::run_command({WINESERVER_PROGRAM, "-w"}, "", environment_, 300); }

  std::filesystem::path folder_;
  std::vector<std::string> environment_;
  bool made_ = false;
};

/// The elements of a PATH value, without the empty ones (Wine's uninstall leaves an empty
/// element where it took one out).
std::vector<std::string> path_elements(const std::string& path) {
  std::vector<std::string> elements;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find(';', start), path.size());
    if (end > start) elements.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return elements;
}

constexpr std::string_view kInstallFolder = "C:\\Program Files\\Rectangle\\";

/// How often the installed folder is on `path`.
std::size_t installed_folder_on(const std::string& path) {
  const std::vector<std::string> elements = path_elements(path);
  return static_cast<std::size_t>(std::count(elements.begin(), elements.end(), kInstallFolder));
}

/// The PATH that a new command prompt has, as it echoes it.
std::string path_of_a_new_prompt(const InstallerPrefix& prefix) {
  std::string path = prefix.in_a_new_prompt("echo %PATH%", "").output;
  while (!path.empty() && (path.back() == '\n' || path.back() == '\r' || path.back() == ' ')) {
    path.pop_back();
  }
  return path;
}

/// `rectangle` typed in a new command prompt in C:\ starts the installed program.
::testing::AssertionResult found_by_name(const InstallerPrefix& prefix) {
  const ProgramRun run = prefix.in_a_new_prompt("rectangle", "5\n3\n");
  const std::string expected = with_crlf(expected_output("15", "16"));
  if (run.exit_status == 0 && run.output.starts_with(expected)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "rectangle in a new prompt in C:\\ wrote: " << run.output
                                       << " (status " << run.exit_status << ")";
}

TEST(WindowsInstaller, InstallsRunsAndUninstallsWithoutATrace) {
  InstallerPrefix prefix("install");
  ASSERT_TRUE(prefix.made());
  ASSERT_TRUE(prefix.rectangle_files().empty());
  const std::string path_before = prefix.system_path();
  ASSERT_FALSE(path_before.empty());
  EXPECT_FALSE(found_by_name(prefix));

  ASSERT_EQ(prefix.msiexec("/i", RECTANGLE_WINDOWS_MSI), 0);
  const std::filesystem::path folder = prefix.on_drive_c("Program Files/Rectangle");
  for (const char* name : {"rectangle.exe", "README.txt", "LICENSE.txt"}) {
    EXPECT_TRUE(std::filesystem::exists(folder / name)) << name;
  }
  EXPECT_EQ(prefix.shortcuts(), 1U) << "a Start-menu shortcut";
  const std::vector<InstallerPrefix::Entry> entries = prefix.installed();
  ASSERT_EQ(entries.size(), 1U);
  EXPECT_EQ(entries[0].version, RECTANGLE_VERSION);
  EXPECT_EQ(entries[0].location, kInstallFolder) << "the entry's InstallLocation";
  const std::vector<std::filesystem::path> icons = prefix.product_icons();
  ASSERT_EQ(icons.size(), 1U) << "the entry's icon";
  EXPECT_EQ(file_text(icons[0]), file_text(RECTANGLE_WINDOWS_ICON)) << icons[0];

  // On the system's PATH once, after what was there, and so in a new command prompt.
  EXPECT_EQ(path_elements(prefix.system_path()).front(), path_elements(path_before).front());
  EXPECT_EQ(installed_folder_on(prefix.system_path()), 1U) << prefix.system_path();
  EXPECT_EQ(installed_folder_on(path_of_a_new_prompt(prefix)), 1U) << path_of_a_new_prompt(prefix);
  EXPECT_TRUE(found_by_name(prefix));

  const ProgramRun run = prefix.run("C:\\Program Files\\Rectangle\\rectangle.exe", "5\n3\n");
  EXPECT_EQ(run.exit_status, 0);
  const std::string expected = with_crlf(expected_output("15", "16"));
  EXPECT_TRUE(testing::same_text(expected, run.output.substr(0, expected.size())));

  EXPECT_EQ(prefix.msiexec("/x", RECTANGLE_WINDOWS_MSI), 0);
  EXPECT_EQ(prefix.rectangle_files(), std::vector<std::string>{}) << "left behind";
  EXPECT_EQ(prefix.installed_versions(), std::vector<std::string>{});
  EXPECT_EQ(path_elements(prefix.system_path()), path_elements(path_before));
  EXPECT_FALSE(found_by_name(prefix));
}

TEST(WindowsInstaller, UpgradesInPlaceAndRefusesAnOlderVersion) {
  // This version, then the next one (a build of this source at a raised version) over it.
  InstallerPrefix prefix("upgrade");
  ASSERT_TRUE(prefix.made());
  ASSERT_EQ(prefix.msiexec("/i", RECTANGLE_WINDOWS_MSI), 0);
  ASSERT_EQ(prefix.msiexec("/i", RECTANGLE_WINDOWS_RAISED_MSI), 0);
  const auto upgraded = [&prefix](const char* when) {
    SCOPED_TRACE(when);
    EXPECT_EQ(prefix.installed_versions(), std::vector<std::string>{RECTANGLE_RAISED_VERSION})
        << "one entry, at the new version";
    EXPECT_EQ(prefix.shortcuts(), 1U);
    const std::filesystem::path folder = prefix.on_drive_c("Program Files/Rectangle");
    for (const char* name : {"rectangle.exe", "README.txt", "LICENSE.txt"}) {
      EXPECT_TRUE(std::filesystem::exists(folder / name)) << name;
    }
    EXPECT_NE(file_text(folder / "README.txt").find("rectangle " RECTANGLE_RAISED_VERSION),
              std::string::npos)
        << "the new version's readme";
    EXPECT_EQ(installed_folder_on(prefix.system_path()), 1U) << "one PATH entry";
    EXPECT_EQ(prefix.product_icons().size(), 1U) << "the icon";
  };
  upgraded("after the upgrade");

  // The older one over the newer: refused (Windows Installer's 1603, which a POSIX parent
  // sees as 1603 & 0xff), and nothing changes.
  EXPECT_EQ(prefix.msiexec("/i", RECTANGLE_WINDOWS_MSI), 1603 & 0xff);
  upgraded("after the refused downgrade");

  EXPECT_EQ(prefix.msiexec("/x", RECTANGLE_WINDOWS_RAISED_MSI), 0);
  EXPECT_EQ(prefix.rectangle_files(), std::vector<std::string>{}) << "left behind";
  EXPECT_EQ(prefix.installed_versions(), std::vector<std::string>{});
  EXPECT_EQ(installed_folder_on(prefix.system_path()), 0U);
}

TEST(WindowsInstaller, AChangedBuildOfThisVersionReplacesTheInstalledOne) {
  // A rebuild of this version with one file changed (a line added to the readme): its own
  // product and package codes, so it replaces the installed build instead of being taken
  // for it (which would end with status 0 and the old files).
  InstallerPrefix prefix("changed");
  ASSERT_TRUE(prefix.made());
  ASSERT_EQ(prefix.msiexec("/i", RECTANGLE_WINDOWS_MSI), 0);
  const std::vector<InstallerPrefix::Entry> first = prefix.installed();
  ASSERT_EQ(first.size(), 1U);
  const std::filesystem::path readme = prefix.on_drive_c("Program Files/Rectangle/README.txt");
  constexpr std::string_view kChange = "A rebuild of this version.";
  ASSERT_EQ(file_text(readme).find(kChange), std::string::npos);

  ASSERT_EQ(prefix.msiexec("/i", RECTANGLE_WINDOWS_CHANGED_MSI), 0);
  const std::vector<InstallerPrefix::Entry> second = prefix.installed();
  ASSERT_EQ(second.size(), 1U) << "one entry";
  EXPECT_EQ(second[0].version, RECTANGLE_VERSION);
  EXPECT_NE(second[0].product_code, first[0].product_code);
  EXPECT_NE(file_text(readme).find(kChange), std::string::npos) << "the changed file";
  // One PATH entry, which a new prompt has. (Not `rectangle` by name: the old build's removal
  // left an empty element before it, where Wine's command interpreter, unlike Windows's,
  // ends its search.)
  EXPECT_EQ(installed_folder_on(prefix.system_path()), 1U) << prefix.system_path();
  EXPECT_EQ(installed_folder_on(path_of_a_new_prompt(prefix)), 1U);

  EXPECT_EQ(prefix.msiexec("/x", RECTANGLE_WINDOWS_CHANGED_MSI), 0);
  EXPECT_EQ(prefix.rectangle_files(), std::vector<std::string>{}) << "left behind";
  EXPECT_EQ(prefix.installed_versions(), std::vector<std::string>{});
}

TEST(WindowsInstaller, TheSignedInstallerInstallsTheSignedProgram) {
  InstallerPrefix prefix("signed");
  ASSERT_TRUE(prefix.made());
  ASSERT_EQ(prefix.msiexec("/i", RECTANGLE_WINDOWS_SIGNED_MSI), 0);
  const std::string installed =
      file_text(prefix.on_drive_c("Program Files/Rectangle/rectangle.exe"));
  const std::filesystem::path signed_zip = unpack(RECTANGLE_WINDOWS_SIGNED_ZIP, "signed-zip");
  EXPECT_TRUE(installed == file_text(signed_zip / kZipFolder / "rectangle.exe"))
      << "the installer's program is the zip's, both signed";
  EXPECT_FALSE(installed == file_text(unpacked_zip() / kZipFolder / "rectangle.exe"))
      << "the unsigned program";
  EXPECT_TRUE(found_by_name(prefix));
  EXPECT_EQ(prefix.msiexec("/x", RECTANGLE_WINDOWS_SIGNED_MSI), 0);
  EXPECT_EQ(prefix.rectangle_files(), std::vector<std::string>{}) << "left behind";
}
#endif

}  // namespace
}  // namespace rectangle
