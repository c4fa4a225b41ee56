// The built program, run as a user runs it with input on a pipe: its exact output bytes,
// its exit status, and that it never waits once the input has ended.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dialogue_cases.hpp"
#include "test_support.hpp"

namespace rectangle {
namespace {

using testing::DialogueCase;
using testing::expected_output;
using testing::ProgramRun;

ProgramRun run_program(const std::string& input, const std::vector<std::string>& environment = {}) {
  return testing::run_command({RECTANGLE_PROGRAM}, input, environment);
}

TEST(Program, FiveByThreeByteForByte) {
  const auto run = run_program("5\n3\n");
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.output.size(), 70u + 94 + 45 + 46 + 42 + 2 + 42 + 2);
  EXPECT_EQ(run.output, expected_output("15", "16"));
}

class ProgramOnAPipe : public ::testing::TestWithParam<DialogueCase> {};

TEST_P(ProgramOnAPipe, WritesTheResultsAndExitsZero) {
  const DialogueCase& c = GetParam();
  const auto run = run_program(c.input, c.environment);
  ASSERT_FALSE(run.timed_out) << "the program waited with its input at an end";
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.output, expected_output(c.area, c.perimeter));
}

INSTANTIATE_TEST_SUITE_P(Dialogue, ProgramOnAPipe, ::testing::ValuesIn(testing::dialogue_cases()),
                         [](const auto& param_info) { return std::string(param_info.param.name); });
TEST(Program, LongInputStreamsThrough) {
  // A megabyte of white space, then a length whose tail of 200000 digits decides nothing,
  // then a width that ends the input.
  const std::string input = std::string(1 << 20, ' ') + "2." + std::string(200000, '0') + " 3";
  const auto run = run_program(input);
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.output, expected_output("6", "10"));
}

}  // namespace
}  // namespace rectangle
