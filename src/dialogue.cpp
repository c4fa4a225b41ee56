#include "dialogue.hpp"

#include "float_text.hpp"
#include "texts.hpp"

namespace rectangle {
namespace {

void write_number(OutputBuffer& output, float value) {
  output.write(format_float(value, exponent_width_from_environment()).view());
}

}  // namespace

RectangleResults compute_results(float length, float width) {
  const float area = length * width;
  const float sum = width + length;
  return {area, sum + sum};
}

void run_dialogue(NumberInput& input, OutputBuffer& output) {
  output.write(texts::kBanner);
  output.write(texts::kLayoutNotice);
  output.write(texts::kLengthPrompt);
  const float length = input.read_float().value_or(0.0f);
  output.write(texts::kWidthPrompt);
  const float width = input.read_float().value_or(0.0f);
  const RectangleResults results = compute_results(length, width);
  output.write(texts::kAreaLabel);
  write_number(output, results.area);
  output.write(texts::kPerimeterLabel);
  write_number(output, results.perimeter);
}

}  // namespace rectangle
