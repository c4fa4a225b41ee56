// Reading the text of one number from the input into a compact decimal: a bounded number of
// significant digits, a flag for any non-zero digit beyond them, and a decimal exponent.
// Memory stays the same however long the number or the white space before it is.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "byte_io.hpp"

namespace rectangle {

/// How a scan ended.
enum class ScanStatus {
  number,                   ///< A complete number was taken.
  no_digits,                ///< The text taken has no mantissa digit ("", "-", ".", "+.").
  missing_exponent_digits,  ///< An exponent mark without a digit after it ("1e", "1e+").
  no_input,                 ///< The input ended with nothing but white space.
};

/// A number's text reduced to what decides its value:
/// value = (negative ? -1 : 1) * 0.d1 d2 ... dn * 10^exponent, where d1 is the first non-zero
/// digit and `truncated` says whether a non-zero digit followed dn.
struct ScannedDecimal {
  /// Significant digits kept; more than enough to round exactly to single precision (a
  /// midpoint between two floats has at most 113 significant digits).
  static constexpr std::size_t kMaxDigits = 128;

  ScanStatus status = ScanStatus::no_input;
  bool negative = false;
  /// Significant digits as ASCII characters, without leading zeros; only the first
  /// digit_count are set (the rest is left unfilled: the scan is on every read's path).
  std::array<char, kMaxDigits> digits;
  std::size_t digit_count = 0;
  /// A non-zero digit was dropped after the kept ones.
  bool truncated = false;
  /// Decimal exponent of the digits read as a fraction 0.d1d2...; saturates, never wraps.
  std::int64_t exponent = 0;
};

/// Skips leading white space (tab, line feed, vertical tab, form feed, carriage return,
/// space), then takes the longest prefix that fits the number grammar
///   [+-] digits [. digits] [(e|E) [+-] digits]
/// where either digit run may be empty, a period needs no digits around it, and the exponent
/// mark is taken only after a mantissa digit. Whatever follows stays in `input`.
ScannedDecimal scan_decimal(InputBuffer& input);

}  // namespace rectangle
