#include "float_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace rectangle {
namespace {

constexpr int kSignificantDigits = 6;

/// A value rounded to 6 significant digits: d1.d2d3d4d5d6 * 10^exponent.
struct RoundedDecimal {
  char digits[kSignificantDigits];
  int exponent;
};

/// Exact rounding of a finite, non-negative value; the digits come from std::to_chars,
/// which rounds the exact binary value with ties to even.
RoundedDecimal round_to_significant_digits(double magnitude) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific,
                                 kSignificantDigits - 1)
                       .ptr;
  // text is "d.ddddde+XX" (or more exponent digits).
  RoundedDecimal rounded{};
  rounded.digits[0] = text[0];
  std::memcpy(rounded.digits + 1, text + 2, kSignificantDigits - 1);
  const char* exponent_text = text + kSignificantDigits + 2;  // past "d.ddddde"
  if (*exponent_text == '+') ++exponent_text;
  std::from_chars(exponent_text, end, rounded.exponent);
  return rounded;
}

/// The %g rule: plain notation for exponents from -4 up to the precision, exclusive.
bool uses_plain_notation(int exponent) { return exponent >= -4 && exponent < kSignificantDigits; }

/// Removes trailing zeros after a period, then the period if nothing follows it.
char* trim_fraction(char* first_fraction_digit, char* end) {
  while (end != first_fraction_digit && end[-1] == '0') --end;
  if (end == first_fraction_digit) --end;  // the period itself
  return end;
}

/// 123456e0 -> "123456"; 1.5e-3 -> "0.0015"; 1e0 -> "1".
char* write_plain(char* out, const RoundedDecimal& rounded) {
  const char* digit = rounded.digits;
  const char* const digits_end = rounded.digits + kSignificantDigits;
  if (rounded.exponent < 0) {
    *out++ = '0';
  } else {
    for (int i = 0; i <= rounded.exponent; ++i) *out++ = *digit++;
  }
  *out++ = '.';
  char* const fraction = out;
  for (int i = -1; i > rounded.exponent; --i) *out++ = '0';
  while (digit != digits_end) *out++ = *digit++;
  return trim_fraction(fraction, out);
}

/// 1e6 -> "1e+006"; 1.5e-7 -> "1.5e-007"; with two-digit width, 1e6 -> "1e+06".
char* write_exponent(char* out, const RoundedDecimal& rounded, ExponentWidth width) {
  *out++ = rounded.digits[0];
  *out++ = '.';
  char* const fraction = out;
  for (int i = 1; i < kSignificantDigits; ++i) *out++ = rounded.digits[i];
  out = trim_fraction(fraction, out);
  *out++ = 'e';
  *out++ = rounded.exponent < 0 ? '-' : '+';
  const int magnitude = std::abs(rounded.exponent);
  char digits[8];
  const auto digits_end = std::to_chars(digits, digits + sizeof digits, magnitude).ptr;
  for (auto n = digits_end - digits; n < static_cast<int>(width); ++n) *out++ = '0';
  for (const char* d = digits; d != digits_end; ++d) *out++ = *d;
  return out;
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
    out = std::strcpy(out, "nan") + 3;
  } else {
    if (std::signbit(value)) *out++ = '-';
    const double magnitude = std::fabs(value);
    if (std::isinf(magnitude)) {
      out = std::strcpy(out, "inf") + 3;
    } else {
      const RoundedDecimal rounded = round_to_significant_digits(magnitude);
      out = uses_plain_notation(rounded.exponent) ? write_plain(out, rounded)
                                                  : write_exponent(out, rounded, width);
    }
  }
  text.length_ = static_cast<std::size_t>(out - text.chars_);
  return text;
}

}  // namespace rectangle
