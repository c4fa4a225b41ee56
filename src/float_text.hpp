// A float's text in the console's general number format: 6 significant digits, plain or
// exponent notation by the size of the rounded value, no trailing zeros.
#pragma once

#include <cstddef>
#include <string_view>

namespace rectangle {

/// How many significant digits a number is written with.
inline constexpr int kSignificantDigits = 6;

/// Smallest number of digits an exponent is written with; shorter ones get leading zeros.
enum class ExponentWidth {
  two = 2,    ///< 1e+06
  three = 3,  ///< 1e+006, the default
};

/// The exponent width that a value of the PRINTF_EXPONENT_DIGITS environment variable asks
/// for: two when the value starts with 0, 1 or 2; three for any other value and when the
/// variable is unset (nullptr).
ExponentWidth exponent_width_for(const char* variable_value);

/// A formatted number, held in place.
class FloatText {
 public:
  /// The characters, without a terminating NUL.
  std::string_view view() const { return {chars_, length_}; }

 private:
  friend FloatText format_float(double value, ExponentWidth width);
  char chars_[32]{};
  std::size_t length_ = 0;
};

/// `value` rounded exactly to 6 significant digits (ties to the even digit) and written
/// in plain notation when the rounded decimal exponent X is in [-4, 6), with 5 - X digits
/// after the period, otherwise as d.ddddde+XXX; trailing zeros and a bare period are
/// removed. Infinities are inf and -inf, a NaN is nan, and a negative zero is -0.
FloatText format_float(double value, ExponentWidth width);

}  // namespace rectangle
