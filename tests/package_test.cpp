// A Debian package as `make package` builds it, looked into with dpkg-deb and never
// installed: what it holds and with which modes, what its control fields say, that its
// Depends covers what its program needs, and that its program runs the dialogue.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dialogue_cases.hpp"
#include "process_runner.hpp"
#include "text_compare.hpp"

namespace rectangle {
namespace {

std::string dpkg_deb(const std::string& option, const std::string& argument = {}) {
  std::vector<std::string> command = {DPKG_DEB_PROGRAM, option, RECTANGLE_DEB_FILE};
  if (!argument.empty()) command.push_back(argument);
  const testing::ProgramRun run = testing::run_tool(command);
  EXPECT_EQ(run.exit_status, 0) << "dpkg-deb " << option;
  return run.output;
}

std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  return {std::istream_iterator<std::string>(in), {}};
}

/// The package unpacked into a folder of this test process's own, once.
const std::filesystem::path& extracted() {
  static const std::filesystem::path root = [] {
    const std::filesystem::path folder =
        testing::empty_folder_of_this_process(RECTANGLE_SCRATCH_DIR "/extracted");
    dpkg_deb("--extract", folder.string());
    return folder;
  }();
  return root;
}

TEST(DebianPackage, ItsMembersAreOnesThatEveryDpkgReads) {
  // The control member gzip'd: dpkg before 1.17.6 (Ubuntu 14.04's) reads no control.tar.xz.
  const testing::ProgramRun run = testing::run_tool({AR_PROGRAM, "t", RECTANGLE_DEB_FILE});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.output, "debian-binary\ncontrol.tar.gz\ndata.tar.xz\n");
}

TEST(DebianPackage, ItsProgramIsAPieWithFullRelro) {
  const std::string program = (extracted() / "usr/bin/rectangle").string();
  const std::string header = testing::run_tool({READELF_PROGRAM, "-h", program}).output;
  EXPECT_NE(header.find("DYN (Position-Independent Executable file)"), std::string::npos) << header;
  const std::string segments = testing::run_tool({READELF_PROGRAM, "-lW", program}).output;
  EXPECT_NE(segments.find("GNU_RELRO"), std::string::npos) << "a read-only part after start";
  const std::string dynamic = testing::run_tool({READELF_PROGRAM, "-dW", program}).output;
  EXPECT_NE(dynamic.find("(FLAGS)              BIND_NOW"), std::string::npos)
      << "every symbol bound at the start";
  EXPECT_NE(dynamic.find("Flags: NOW PIE"), std::string::npos) << dynamic;
}

TEST(DebianPackage, HoldsItsFilesOwnedByRootWithPlainModes) {
  const std::string listing = dpkg_deb("--contents");
  for (const char* path :
       {"./usr/bin/rectangle", "./usr/share/man/man1/rectangle.1.gz",
        "./usr/share/man/ru/man1/rectangle.1.gz", "./usr/share/doc/rectangle/copyright",
        "./usr/share/doc/rectangle/changelog.gz", "./usr/share/lintian/overrides/rectangle"}) {
    EXPECT_NE(listing.find(std::string(" ") + path + "\n"), std::string::npos)
        << path << " is not in the package:\n"
        << listing;
  }
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    const std::vector<std::string> fields = words(line);
    ASSERT_GE(fields.size(), 6u) << line;
    const std::string& mode = fields[0];
    const std::string& path = fields.back();
    EXPECT_EQ(fields[1], "root/root") << line;
    if (mode.starts_with('d')) {
      EXPECT_EQ(mode, "drwxr-xr-x") << line;
    } else {
      EXPECT_EQ(mode, path == "./usr/bin/rectangle" ? "-rwxr-xr-x" : "-rw-r--r--") << line;
    }
  }
}

TEST(DebianPackage, ControlFieldsDescribeIt) {
  const struct {
    const char* field;
    const char* expected;  // the value, or for Depends and Description its start
  } cases[] = {
      {"Package", "rectangle\n"},
      {"Version", RECTANGLE_VERSION "\n"},
      {"Section", "utils\n"},
      {"Architecture", RECTANGLE_DEB_ARCHITECTURE "\n"},
      {"Depends", "libc6 (>= "},
      {"Description", "area and perimeter of a rectangle, in a Russian dialogue\n A small"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    EXPECT_TRUE(dpkg_deb("--field", c.field).starts_with(c.expected)) << dpkg_deb("--field");
  }
}

/// The glibc version that a version node of the program needs.
std::string glibc_version_of(const std::string& node) {
  if (node == "GLIBC_ABI_DT_RELR") return "2.36";  // packed relative relocations
  return node.substr(std::string("GLIBC_").size());
}

/// Whether dotted version `a` is older than `b`.
bool older(const std::string& a, const std::string& b) {
  std::istringstream left(a), right(b);
  for (;;) {
    int x = -1, y = -1;
    left >> x;
    right >> y;
    if (x != y) return x < y;
    if (x == -1) return false;
    left.ignore(1);
    right.ignore(1);
  }
}

TEST(DebianPackage, ItsProgramNeedsOnlyTheCLibraryAndNoNewerOneThanItsDependsOrTheFloor) {
  const std::string program = (extracted() / "usr/bin/rectangle").string();
  // The lean start: no C++ runtime or maths library is loaded.
  const std::string dynamic = testing::run_tool({READELF_PROGRAM, "-d", program}).output;
  std::vector<std::string> needed;
  for (std::size_t at = dynamic.find("Shared library: ["); at != std::string::npos;
       at = dynamic.find("Shared library: [", at + 1)) {
    const std::size_t start = at + std::string("Shared library: [").size();
    needed.push_back(dynamic.substr(start, dynamic.find(']', start) - start));
  }
  for (const std::string& library : needed) {
    EXPECT_TRUE(library == "libc.so.6" || library.starts_with("ld-linux")) << library;
  }
  EXPECT_NE(std::find(needed.begin(), needed.end(), "libc.so.6"), needed.end());

  const std::string depends = dpkg_deb("--field", "Depends");
  ASSERT_TRUE(depends.starts_with("libc6 (>= ")) << depends;
  const std::string promised = depends.substr(10, depends.find(')') - 10);
  EXPECT_FALSE(older(RECTANGLE_GLIBC_FLOOR, promised))
      << "Depends asks for libc6 (>= " << promised << "), newer than the floor, glibc "
      << RECTANGLE_GLIBC_FLOOR;
  const std::string versions = testing::run_tool({READELF_PROGRAM, "-V", program}).output;
  for (const std::string& word : words(versions)) {
    if (!word.starts_with("GLIBC_")) continue;
    EXPECT_FALSE(older(promised, glibc_version_of(word)))
        << "Depends says libc6 (>= " << promised << ") but the program needs " << word;
  }
}

// The READMEs give the Depends of the release's packages, which keep the C library floor; a
// tree built for its own machine's C library depends on that one instead.
#if RECTANGLE_DEB_KEEPS_THE_FLOOR
TEST(DebianPackage, ItsDependsIsTheOneBothReadmesState) {
  const std::string depends = dpkg_deb("--field", "Depends");
  const std::string stated = "`Depends: " + depends.substr(0, depends.find('\n')) + "`";
  for (const char* readme : {"README.md", "README.ru.md"}) {
    std::ifstream file(std::string(RECTANGLE_SOURCE_DIR) + "/" + readme);
    const std::string text{std::istreambuf_iterator<char>(file), {}};
    EXPECT_NE(text.find(stated), std::string::npos) << readme << " does not say " << stated;
  }
}
#endif

TEST(DebianPackage, ItsProgramIsStrippedAndRunsTheDialogue) {
  const std::filesystem::path program = extracted() / "usr/bin/rectangle";
  ASSERT_TRUE(std::filesystem::exists(program));
  std::ifstream file(program, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(file), {}};
  EXPECT_EQ(bytes.find(".symtab"), std::string::npos) << "the symbol table is stripped";
  EXPECT_EQ(bytes.find(".comment"), std::string::npos) << "the compilers' names are taken out";
  EXPECT_EQ(bytes.find("GCC: ("), std::string::npos) << "the compilers' names are taken out";

  // The emulator, where there is one, is a script that runs the program it is given.
  std::vector<std::string> command;
  if (*RECTANGLE_DEB_EMULATOR != '\0') command.push_back(RECTANGLE_DEB_EMULATOR);
  command.push_back(program.string());
  const testing::ProgramRun run = testing::run_command(command, "5\n3\n");
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_TRUE(testing::same_text(testing::expected_output("15", "16"), run.output));
}

}  // namespace
}  // namespace rectangle
