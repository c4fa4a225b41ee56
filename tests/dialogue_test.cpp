// The dialogue in-process: the single-precision arithmetic, that each prompt has been handed
// to the output before the program waits for the number it asks for, and that the exponent
// width is asked for at each number written.

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dialogue.hpp"
#include "dialogue_cases.hpp"
#include "test_streams.hpp"
#include "text_compare.hpp"
#include "texts.hpp"

namespace rectangle {
namespace {

using testing::bits_of;
using testing::StringSink;

TEST(ComputeResults, RoundsEveryStepToSinglePrecision) {
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    float length, width, area, perimeter;
  } cases[] = {
      {5, 3, 15, 16},
      {0.1f, 0.2f, 0x1.47ae16p-6f, 0x1.333334p-1f},  // float products, not double ones
      {-0.0f, 3, -0.0f, 6},
      {1e20f, 1e20f, inf, 4e20f},
      {1, FLT_MAX, FLT_MAX, inf},         // the sum rounds back to FLT_MAX, doubling overflows
      {16777216, 1, 16777216, 0x1p+25f},  // the sum 16777217 ties down to even
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.length) + " x " + std::to_string(c.width));
    const RectangleResults results = compute_results(c.length, c.width);
    EXPECT_EQ(bits_of(results.area), bits_of(c.area));
    EXPECT_EQ(bits_of(results.perimeter), bits_of(c.perimeter));
  }
}

/// Input that arrives a line per read, as typed at a terminal, and notes how much output
/// had reached the screen at each read.
class TypedLines final : public ByteSource {
 public:
  TypedLines(std::vector<std::string> lines, const StringSink& screen)
      : lines_(std::move(lines)), screen_(screen) {}
  std::size_t read(char* destination, std::size_t capacity) override {
    shown_at_read.push_back(screen_.text.size());
    if (next_ == lines_.size()) return 0;
    const std::string& line = lines_[next_++];
    const std::size_t count = std::min(capacity, line.size());
    line.copy(destination, count);
    return count;
  }
  std::vector<std::size_t> shown_at_read;

 private:
  std::vector<std::string> lines_;
  std::size_t next_ = 0;
  const StringSink& screen_;
};

struct DialogueRun {
  std::string screen;
  std::vector<std::size_t> shown_at_read;
};

ExponentWidth three_digits() { return ExponentWidth::three; }

DialogueRun run_with_lines(std::vector<std::string> lines,
                           ExponentWidthSource exponent_width = three_digits) {
  StringSink screen;
  TypedLines keyboard(std::move(lines), screen);
  {
    OutputBuffer output(screen);
    testing::OwnedInput input(keyboard, &output);
    NumberInput numbers(input.buffer());
    run_dialogue(numbers, output, exponent_width);
  }
  return {screen.text, keyboard.shown_at_read};
}

const std::size_t kBeforeLength =
    texts::kBanner.size() + texts::kLayoutNotice.size() + texts::kLengthPrompt.size();
const std::size_t kBeforeWidth = kBeforeLength + texts::kWidthPrompt.size();

TEST(Dialogue, EachPromptIsShownBeforeTheReadWaits) {
  const DialogueRun run = run_with_lines({"5\n", "\n", "3\n"});
  // The length arrives with the first read; the empty line keeps the width read waiting.
  EXPECT_EQ(run.shown_at_read,
            (std::vector<std::size_t>{kBeforeLength, kBeforeWidth, kBeforeWidth}));
}

TEST(Dialogue, NumbersOnOneLineNeedOneRead) {
  const DialogueRun run = run_with_lines({"5 3\n"});
  EXPECT_EQ(run.shown_at_read, std::vector<std::size_t>{kBeforeLength});
  EXPECT_TRUE(testing::same_text(testing::expected_output("15", "16"), run.screen));
}

/// Gives two-digit exponents on its first call and three-digit ones after.
ExponentWidth two_digits_at_first() {
  static int calls = 0;
  return calls++ == 0 ? ExponentWidth::two : ExponentWidth::three;
}

TEST(Dialogue, AsksForTheExponentWidthAtEachNumber) {
  // The area takes the first answer and the perimeter the second, so a width looked up once
  // for both shows.
  const DialogueRun run = run_with_lines({"1e6\n", "1e6\n"}, two_digits_at_first);
  EXPECT_TRUE(testing::same_text(testing::expected_output("1e+12", "4e+006"), run.screen));
}

TEST(OutputBuffer, WritesArriveWholeAndInOrderWhateverTheirSizes) {
  // Sizes around the buffer's room (1024 bytes): what fits, what does not fit beside what is
  // there, and what does not fit at all.
  const struct {
    std::size_t first, second;
  } cases[] = {{1000, 100}, {1000, 24}, {1000, 25}, {1024, 1},  {1, 1024},
               {1, 1023},   {1023, 2},  {2000, 10}, {10, 2000}, {0, 1025}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.first << " bytes, then " << c.second);
    const std::string first(c.first, 'a');
    const std::string second(c.second, 'b');
    StringSink sink;
    {
      OutputBuffer output(sink);
      output.write(first);
      output.write(second);
    }
    EXPECT_EQ(sink.text, first + second);
  }
}

}  // namespace
}  // namespace rectangle
