// The built program, run as a user runs it with input on a pipe: its exact output bytes,
// its exit status, and that it never waits once the input has ended.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dialogue_cases.hpp"
#include "process_runner.hpp"
#include "text_compare.hpp"

namespace rectangle {
namespace {

using testing::DialogueCase;
using testing::expected_output;
using testing::ProgramRun;

ProgramRun run_program(const std::string& input, const std::vector<std::string>& environment = {}) {
  return testing::run_command({testing::program_under_test()}, input, environment);
}

class ProgramOnAPipe : public ::testing::TestWithParam<DialogueCase> {};

TEST_P(ProgramOnAPipe, WritesTheResultsAndExitsZero) {
  const DialogueCase& c = GetParam();
  const auto run = run_program(c.input, c.environment);
  ASSERT_FALSE(run.timed_out) << "the program waited with its input at an end";
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_TRUE(testing::same_text(expected_output(c.area, c.perimeter), run.output));
}

INSTANTIATE_TEST_SUITE_P(Dialogue, ProgramOnAPipe, ::testing::ValuesIn(testing::dialogue_cases()),
                         [](const auto& param_info) { return std::string(param_info.param.name); });
#ifdef RECTANGLE_VALGRIND
class ProgramUnderValgrind : public ::testing::TestWithParam<DialogueCase> {};

TEST_P(ProgramUnderValgrind, RunsWithoutMemoryErrorsOrLeaks) {
  const DialogueCase& c = GetParam();
  const auto run =
      testing::run_command({RECTANGLE_VALGRIND, "-q", "--error-exitcode=99", "--leak-check=full",
                            "--errors-for-leak-kinds=definite", testing::program_under_test()},
                           c.input, c.environment);
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_status, 0) << "99 means memcheck found an error";
  EXPECT_TRUE(testing::same_text(expected_output(c.area, c.perimeter), run.output));
}

INSTANTIATE_TEST_SUITE_P(Dialogue, ProgramUnderValgrind,
                         ::testing::ValuesIn(testing::dialogue_cases()),
                         [](const auto& param_info) { return std::string(param_info.param.name); });
#endif

TEST(Program, LongInputStreamsThrough) {
  // A megabyte of white space, then a length whose tail of 200000 digits decides nothing,
  // then a width that ends the input.
  const std::string input = std::string(1 << 20, ' ') + "2." + std::string(200000, '0') + " 3";
  const auto run = run_program(input);
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_TRUE(testing::same_text(expected_output("6", "10"), run.output));
}

TEST(Program, HostileStreamsEndWithStatusZero) {
  using Input = testing::Streams::Input;
  using Output = testing::Streams::Output;
  const struct {
    const char* name;
    testing::Streams streams;
    const char* input;
    std::string output;  // where there is a pipe to read it
  } cases[] = {
      {"standard output closed", {Input::pipe, Output::closed, false}, "5 3\n", ""},
      {"standard output a full disk", {Input::pipe, Output::full_disk, false}, "5 3\n", ""},
      {"reader gone before the first write",
       {Input::pipe, Output::reader_gone, false},
       "5 3\n",
       ""},
      {"a full non-blocking pipe, drained a second later",
       {Input::pipe, Output::full_nonblocking_pipe, false},
       "5 3\n",
       expected_output("15", "16")},
      {"standard input closed",
       {Input::closed, Output::pipe, false},
       "",
       expected_output("0", "0")},
      {"standard input a directory",
       {Input::directory, Output::pipe, false},
       "",
       expected_output("0", "0")},
      {"all three closed", {Input::closed, Output::closed, true}, "", ""},
      {"only standard output left",
       {Input::closed, Output::pipe, true},
       "",
       expected_output("0", "0")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto run =
        testing::run_command({testing::program_under_test()}, c.input, {}, 20, c.streams);
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_TRUE(testing::same_text(c.output, run.output));
  }
}

TEST(Program, OutputThatCannotBeWrittenIsDroppedWithStatusZero) {
  const std::string file = RECTANGLE_SCRATCH_DIR "/size-limited.txt";
  const struct {
    const char* name;
    std::vector<std::string> command;
    std::vector<std::string> environment;
  } cases[] = {
      {"a file-size limit of 0",
       {"/bin/sh", "-c", "ulimit -f 0 && exec \"$0\" > \"$1\"", testing::program_under_test(),
        file},
       {}},
#ifdef RECTANGLE_ZERO_WRITE_SHIM
      {"writes that report 0 bytes",
       {testing::program_under_test()},
       testing::preloading(RECTANGLE_ZERO_WRITE_SHIM)},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A library preloaded into an emulator reaches the emulator, not the program it runs.
    if (!c.environment.empty() && testing::program_is_emulated()) continue;
    const auto run = testing::run_command(c.command, "5 3\n", c.environment, 20);
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.output, "");
  }
  EXPECT_EQ(std::filesystem::file_size(file), 0u);
}

#ifdef RECTANGLE_READ_ERROR_SHIM
TEST(Program, AReadErrorEndsTheInput) {
  // "5\n", then every read fails: the width read fails as at the end of the input (width 0),
  // and nothing read before comes back as the width.
  if (testing::program_is_emulated()) GTEST_SKIP() << "a preloaded library reaches the emulator";
  const auto run = testing::run_command({testing::program_under_test()}, "",
                                        testing::preloading(RECTANGLE_READ_ERROR_SHIM));
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_TRUE(testing::same_text(expected_output("0", "10"), run.output));
}
#endif

#ifdef QEMU_X86_64_PROGRAM
TEST(Program, RunsOnACpuWithoutAvx) {
  // The vector scans are chosen at run time: on a CPU without AVX (qemu's Nehalem model),
  // with AVX but not AVX2 (SandyBridge), or with both but a system that does not save
  // their registers (no XSAVE: "max,-xsave") runs of white space and digits long enough to
  // reach them take the C library's scans, and on one with AVX2 the vector ones; all give
  // the same dialogue. An AVX2 instruction on the first three raises SIGILL, and so does
  // asking the third which registers its system saves.
  if (testing::program_is_emulated()) GTEST_SKIP() << "the program is not an x86-64 one";
  const std::string input = std::string(1 << 20, ' ') + std::string(1 << 16, '\n') + "0000" +
                            std::string(1 << 16, '0') + "5" + std::string(1 << 16, '\t') + "3\n";
  for (const char* cpu : {"Nehalem", "SandyBridge", "max,-xsave", "max"}) {
    SCOPED_TRACE(cpu);
    const auto run = testing::run_command(
        {QEMU_X86_64_PROGRAM, "-cpu", cpu, testing::program_under_test()}, input, {}, 120);
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.signal, 0) << "SIGILL: an instruction this CPU does not have";
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_TRUE(testing::same_text(expected_output("15", "16"), run.output));
  }
}
#endif

TEST(Program, JunkInTheInputEndsWithStatusZero) {
  std::string junk;
  for (unsigned i = 0; i < 1u << 20; ++i) junk.push_back(static_cast<char>(i * 7919u % 251u));
  for (const std::string& input :
       {junk, "5 " + junk, std::string(1 << 20, '\0'), std::string(1 << 20, '\xFF'),
        std::string(1 << 20, '9') + junk}) {
    const auto run = run_program(input);
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_TRUE(run.output.starts_with(expected_output("", "").substr(0, 200)));
  }
}

}  // namespace
}  // namespace rectangle
