// Writing a float, checked against the C library's %g at the program's precision
// (kSignificantDigits) with the exponent widened to the program's minimum of three digits (or
// left at two).

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "float_text.hpp"

namespace {

/// %g at the program's precision as the program writes it: no sign on a NaN, exponents of at least
/// `digits` digits.
std::string reference_text(float value, int digits) {
  if (std::isnan(value)) return "nan";
  char text[64];
  std::snprintf(text, sizeof text, "%.*g", rectangle::kSignificantDigits,
                static_cast<double>(value));
  std::string result = text;
  const std::size_t mark = result.find('e');
  if (mark != std::string::npos) {
    const std::size_t first_digit = mark + 2;  // past the sign
    const std::size_t exponent_digits = result.size() - first_digit;
    if (exponent_digits < static_cast<std::size_t>(digits)) {
      result.insert(first_digit, static_cast<std::size_t>(digits) - exponent_digits, '0');
    }
  }
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < sizeof(float)) return 0;
  float value = 0.0f;
  std::memcpy(&value, data, sizeof value);
  for (const rectangle::ExponentWidth width :
       {rectangle::ExponentWidth::two, rectangle::ExponentWidth::three}) {
    const std::string written(rectangle::format_float(value, width).view());
    const std::string expected = reference_text(value, static_cast<int>(width));
    if (written != expected) {
      std::fprintf(stderr, "%a: wrote \"%s\", expected \"%s\"\n", static_cast<double>(value),
                   written.c_str(), expected.c_str());
      std::abort();
    }
  }
  return 0;
}
