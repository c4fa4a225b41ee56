#include "decimal_scan.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

namespace rectangle {
namespace {

constexpr char kWhiteSpace[] = "\t\n\v\f\r ";
constexpr char kDigits[] = "0123456789";

/// Explicit exponents stop growing here: far beyond any exponent a float can take, yet ten
/// times it still fits in 64 bits, and a balancing run of leading zeros can never reach it.
constexpr std::int64_t kExponentLimit = 100'000'000'000'000'000;

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) {
    return b > 0 ? std::numeric_limits<std::int64_t>::max()
                 : std::numeric_limits<std::int64_t>::min();
  }
  return sum;
}

std::int64_t as_count(std::size_t n) { return static_cast<std::int64_t>(n); }

/// Moves past white space, block by block; false if the input ends first.
bool skip_white_space(InputBuffer& input) {
  while (input.refill()) {
    const std::size_t run = std::strspn(input.begin(), kWhiteSpace);
    input.advance(run);
    if (input.available() != 0) return true;
  }
  return false;
}

/// Calls `take(first, count)` for each run of digits at the front of the input, across block
/// boundaries, and consumes them. Each run is followed in memory by a non-digit byte (the
/// next input byte or the block's NUL), which lets `take` scan it with C string functions.
/// Returns whether any digit was taken.
template <typename Take>
bool take_digit_runs(InputBuffer& input, Take take) {
  bool any = false;
  while (input.refill()) {
    const char* first = input.begin();
    const std::size_t run = std::strspn(first, kDigits);
    if (run == 0) break;
    any = true;
    take(first, run);
    input.advance(run);
    if (input.available() != 0) break;  // stopped at a byte that is not a digit
  }
  return any;
}

/// Adds the mantissa digits [first, first + count) to `number`. Integer digits move the
/// exponent up once significant; fraction zeros before the first significant digit move it
/// down. Digits past kMaxDigits only leave their trace in `truncated`.
void add_mantissa_digits(ScannedDecimal& number, const char* first, std::size_t count,
                         bool fraction) {
  const char* const last = first + count;
  if (number.digit_count == 0) {
    const std::size_t zeros = std::strspn(first, "0");  // never passes `last`
    if (fraction) number.exponent = saturating_add(number.exponent, -as_count(zeros));
    first += zeros;
  }
  const std::size_t significant = static_cast<std::size_t>(last - first);
  if (!fraction) number.exponent = saturating_add(number.exponent, as_count(significant));
  const std::size_t kept = std::min(significant, ScannedDecimal::kMaxDigits - number.digit_count);
  std::memcpy(number.digits.data() + number.digit_count, first, kept);
  number.digit_count += kept;
  first += kept;
  if (!number.truncated && first != last) {
    number.truncated = std::strspn(first, "0") < static_cast<std::size_t>(last - first);
  }
}

/// Takes an optional sign and the exponent digits after an exponent mark; false if there is
/// no digit. The exponent saturates at kExponentLimit.
bool take_exponent(InputBuffer& input, ScannedDecimal& number) {
  bool negative = false;
  const int sign = input.peek();
  if (sign == '+' || sign == '-') {
    negative = sign == '-';
    input.advance(1);
  }
  std::int64_t exponent = 0;
  const bool any = take_digit_runs(input, [&](const char* first, std::size_t count) {
    for (std::size_t i = 0; i < count && exponent < kExponentLimit; ++i) {
      exponent = exponent * 10 + (first[i] - '0');
    }
    exponent = std::min(exponent, kExponentLimit);
  });
  number.exponent = saturating_add(number.exponent, negative ? -exponent : exponent);
  return any;
}

}  // namespace

ScannedDecimal scan_decimal(InputBuffer& input) {
  ScannedDecimal number;
  if (!skip_white_space(input)) return number;  // status no_input

  const int sign = input.peek();
  if (sign == '+' || sign == '-') {
    number.negative = sign == '-';
    input.advance(1);
  }
  bool any_digit = take_digit_runs(input, [&](const char* first, std::size_t count) {
    add_mantissa_digits(number, first, count, /*fraction=*/false);
  });
  if (input.peek() == '.') {
    input.advance(1);
    any_digit |= take_digit_runs(input, [&](const char* first, std::size_t count) {
      add_mantissa_digits(number, first, count, /*fraction=*/true);
    });
  }
  if (!any_digit) {
    number.status = ScanStatus::no_digits;
    return number;
  }
  const int mark = input.peek();
  if (mark == 'e' || mark == 'E') {
    input.advance(1);
    if (!take_exponent(input, number)) {
      number.status = ScanStatus::missing_exponent_digits;
      return number;
    }
  }
  number.status = ScanStatus::number;
  return number;
}

}  // namespace rectangle
