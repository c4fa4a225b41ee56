// The Debian package as `make package` builds it, looked into with dpkg-deb and never
// installed: what it holds, what its control fields say, and that its program runs the
// dialogue.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "dialogue_cases.hpp"
#include "process_runner.hpp"
#include "text_compare.hpp"

namespace rectangle {
namespace {

std::string dpkg_deb(const std::string& option, const std::string& argument = {}) {
  std::vector<std::string> command = {DPKG_DEB_PROGRAM, option, RECTANGLE_DEB_FILE};
  if (!argument.empty()) command.push_back(argument);
  const testing::ProgramRun run = testing::run_command(command, "");
  EXPECT_EQ(run.exit_status, 0) << "dpkg-deb " << option;
  return run.output;
}

TEST(DebianPackage, HoldsTheProgramItsManualPagesAndItsDocs) {
  const std::string listing = dpkg_deb("--contents");
  for (const char* path :
       {"./usr/bin/rectangle", "./usr/share/man/man1/rectangle.1.gz",
        "./usr/share/man/ru/man1/rectangle.1.gz", "./usr/share/doc/rectangle/copyright",
        "./usr/share/doc/rectangle/changelog.gz"}) {
    EXPECT_NE(listing.find(std::string(" ") + path + "\n"), std::string::npos)
        << path << " is not in the package:\n"
        << listing;
  }
  std::size_t lines = 0;
  std::size_t owned_by_root = 0;
  for (std::size_t at = 0; at < listing.size(); at = listing.find('\n', at) + 1) {
    ++lines;
    if (listing.compare(listing.find(' ', at) + 1, 10, "root/root ") == 0) ++owned_by_root;
    if (listing.find('\n', at) == std::string::npos) break;
  }
  EXPECT_EQ(owned_by_root, lines) << "every file belongs to root:\n" << listing;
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

TEST(DebianPackage, ItsProgramIsStrippedAndRunsTheDialogue) {
  const std::filesystem::path root = RECTANGLE_SCRATCH_DIR "/deb-extracted";
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root);
  dpkg_deb("--extract", root.string());
  const std::filesystem::path program = root / "usr/bin/rectangle";
  ASSERT_TRUE(std::filesystem::exists(program));

  std::ifstream file(program, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(file), {}};
  EXPECT_EQ(bytes.find(".symtab"), std::string::npos) << "the symbol table is stripped";

  const testing::ProgramRun run = testing::run_command({program.string()}, "5\n3\n");
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_TRUE(testing::same_text(testing::expected_output("15", "16"), run.output));
}

}  // namespace
}  // namespace rectangle
