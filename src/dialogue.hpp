// The rectangle dialogue: the fixed sequence of texts, reads, arithmetic and writes.
#pragma once

#include "byte_io.hpp"
#include "float_text.hpp"
#include "number_input.hpp"

namespace rectangle {

/// The area and perimeter of a rectangle, in single precision.
struct RectangleResults {
  float area;
  float perimeter;
};

/// area = length * width; perimeter = (width + length) doubled, each step rounded to float.
RectangleResults compute_results(float length, float width);

/// Where the dialogue learns how wide to write exponents; asked each time a result is written.
using ExponentWidthSource = ExponentWidth (*)();

/// Writes the title, the notice and the prompts, reads the length and the width (a value
/// that was never read counts as 0), and writes the area and the perimeter after their
/// labels, with the exponent width `exponent_width` gives at each. The perimeter is the
/// last thing written; no line end follows it.
void run_dialogue(NumberInput& input, OutputBuffer& output, ExponentWidthSource exponent_width);

}  // namespace rectangle
