#include "float_text.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

namespace rectangle {
namespace {

/// Widens the exponent of a text that ends in one, "1e+06" -> "1e+006", to at least `width`
/// digits; returns the new end. A text in plain notation is left as it is.
char* widen_exponent(char* first, char* end, ExponentWidth width) {
  char* const mark =
      static_cast<char*>(std::memchr(first, 'e', static_cast<std::size_t>(end - first)));
  if (mark == nullptr) return end;
  char* const digits = mark + 2;  // past the exponent's sign
  const auto missing = static_cast<int>(width) - static_cast<int>(end - digits);
  if (missing <= 0) return end;
  std::memmove(digits + missing, digits, static_cast<std::size_t>(end - digits));
  std::memset(digits, '0', static_cast<std::size_t>(missing));
  return end + missing;
}

}  // namespace

ExponentWidth exponent_width_for(const char* variable_value) {
  if (variable_value != nullptr && variable_value[0] >= '0' && variable_value[0] <= '2') {
    return ExponentWidth::two;
  }
  return ExponentWidth::three;
}

FloatText format_float(double value, ExponentWidth width) {
  FloatText text;
  char* out = text.chars_;
  if (std::isnan(value)) {
    out = std::strcpy(out, "nan") + 3;  // without a sign, whatever the NaN's sign bit
  } else {
    // %g to the letter: the rounded value's exponent chooses the notation, trailing zeros go,
    // and the exponent has at least two digits (1e+06, 1.5e-07, 1e+38), -0 and inf keep
    // their sign.
    out = std::to_chars(out, text.chars_ + sizeof text.chars_, value, std::chars_format::general,
                        kSignificantDigits)
              .ptr;
    out = widen_exponent(text.chars_, out, width);
  }
  text.length_ = static_cast<std::size_t>(out - text.chars_);
  return text;
}

}  // namespace rectangle
