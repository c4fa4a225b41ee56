/*
 * Runs one fixed pass from prompts through two reads to two formatted results, keeping the
 * arithmetic apart from input and output.
 */
#include "dialogue.hpp"

#include "texts.hpp"

namespace rectangle {

RectangleResults compute_results(float length, float width) {
  const float area = length * width;
  // Doubling a float is exact unless it overflows to infinity, so only this addition rounds: 3 and
  // 4 give 7, then 14.
  const float sum = width + length;
  return {area, sum + sum};
}

void run_dialogue(NumberInput& input, OutputBuffer& output, ExponentWidthSource exponent_width) {
  output.write(texts::kBanner);
  output.write(texts::kLayoutNotice);
  output.write(texts::kLengthPrompt);
  // A missing length does not stop the dialogue; the width is still asked for.
  const float length = input.read_float().value_or(0.0f);
  output.write(texts::kWidthPrompt);
  const float width = input.read_float().value_or(0.0f);
  const RectangleResults results = compute_results(length, width);
  output.write(texts::kAreaLabel);
  output.write(format_float(results.area, exponent_width()).view());
  output.write(texts::kPerimeterLabel);
  output.write(format_float(results.perimeter, exponent_width()).view());
}

}  // namespace rectangle
