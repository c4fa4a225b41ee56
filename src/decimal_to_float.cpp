#include "decimal_to_float.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace rectangle {
namespace {

/// A scanned value lies in [10^(exponent-1), 10^exponent). From exponent 40 on it is past the
/// overflow midpoint (about 3.4e38); up to exponent -46 it is below half the smallest
/// subnormal (about 7.0e-46). Only the exponents between need the exact conversion.
constexpr std::int64_t kLargestOpenExponent = 39;
constexpr std::int64_t kSmallestOpenExponent = -45;

FloatConversion signed_result(bool negative, float magnitude, bool overflow) {
  return {negative ? -magnitude : magnitude, overflow};
}

}  // namespace

FloatConversion to_float(const ScannedDecimal& number) {
  constexpr float kLargest = std::numeric_limits<float>::max();
  if (number.digit_count == 0) return signed_result(number.negative, 0.0f, false);

  if (number.exponent > kLargestOpenExponent) return signed_result(number.negative, kLargest, true);
  if (number.exponent < kSmallestOpenExponent) return signed_result(number.negative, 0.0f, false);

  // The compact text "0.<digits>[1]e<exponent>": a dropped non-zero tail becomes one digit 1
  // past the kept ones, which keeps the value strictly between the same two neighbours at
  // that digit position, where no rounding boundary of a float can lie.
  char text[ScannedDecimal::kMaxDigits + 32];
  char* out = text;
  *out++ = '0';
  *out++ = '.';
  for (std::size_t i = 0; i < number.digit_count; ++i) *out++ = number.digits[i];
  if (number.truncated) *out++ = '1';
  *out++ = 'e';
  out = std::to_chars(out, text + sizeof text, number.exponent).ptr;

  float magnitude = 0.0f;
  if (std::from_chars(text, out, magnitude).ec == std::errc::result_out_of_range) {
    // Out of range leaves the value unset: it is either past the overflow midpoint or
    // below half the smallest subnormal.
    return number.exponent > 0 ? signed_result(number.negative, kLargest, true)
                               : signed_result(number.negative, 0.0f, false);
  }
  if (std::isinf(magnitude)) return signed_result(number.negative, kLargest, true);
  return signed_result(number.negative, magnitude, false);
}

}  // namespace rectangle
