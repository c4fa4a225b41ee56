#include "decimal_scan.hpp"

#include <algorithm>
#include <limits>

#include "byte_runs.hpp"

namespace rectangle {
namespace {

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

/// Moves past a run of `run`'s bytes, block by block; returns whether there was any.
bool take_run(InputBuffer& input, ByteRun run) {
  bool any = false;
  while (input.refill()) {
    const std::size_t length = run_length(input.begin(), run);
    any = any || length != 0;
    input.advance(length);
    if (input.available() != 0) break;
  }
  return any;
}

/// Moves past white space; false if the input ends first.
bool skip_white_space(InputBuffer& input) {
  take_run(input, ByteRun::white_space);
  return input.refill();
}

bool is_digit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

/// Calls `take(first, count)` for each run of digits at the front of the input, across block
/// boundaries, and consumes them. Returns whether any digit was taken.
template <typename Take>
bool take_digit_runs(InputBuffer& input, Take take) {
  bool any = false;
  while (input.refill()) {
    const char* first = input.begin();
    const std::size_t run = run_length(first, ByteRun::digits);
    if (run == 0) break;
    any = true;
    take(first, run);
    input.advance(run);
    if (input.available() != 0) break;  // stopped at a byte that is not a digit
  }
  return any;
}

/// Takes the mantissa digits of one block from `p` on, looking at each byte once, and
/// returns where they end (at the first byte that is not a digit, the block's NUL at the
/// latest). Zeros before the first significant digit only move the exponent (down in the
/// fraction); up to kMaxDigits digits are kept; past them, zeros change nothing until a
/// non-zero digit sets `truncated`, after which the digits are only counted. Integer digits
/// move the exponent up once significant.
const char* take_mantissa_digits(ScannedDecimal& number, const char* p, bool fraction) {
  if (number.digit_count == 0) {
    const std::size_t zeros = run_length(p, ByteRun::zeros);
    if (fraction) number.exponent = saturating_add(number.exponent, -as_count(zeros));
    p += zeros;
  }
  const char* const kept_from = p;
  while (number.digit_count < ScannedDecimal::kMaxDigits && is_digit(*p)) {
    number.digits[number.digit_count++] = *p++;
  }
  std::size_t counted = static_cast<std::size_t>(p - kept_from);
  if (number.digit_count == ScannedDecimal::kMaxDigits) {
    if (!number.truncated) {
      const std::size_t zeros = run_length(p, ByteRun::zeros);
      counted += zeros;
      p += zeros;
      number.truncated = is_digit(*p);
    }
    if (number.truncated) {
      const std::size_t rest = run_length(p, ByteRun::digits);
      counted += rest;
      p += rest;
    }
  }
  if (!fraction) number.exponent = saturating_add(number.exponent, as_count(counted));
  return p;
}

/// Takes the mantissa digits at the front of the input, across block boundaries; returns
/// whether there was any.
bool take_mantissa(InputBuffer& input, ScannedDecimal& number, bool fraction) {
  bool any = false;
  while (input.refill()) {
    const char* const first = input.begin();
    const std::size_t taken =
        static_cast<std::size_t>(take_mantissa_digits(number, first, fraction) - first);
    if (taken == 0) break;
    any = true;
    input.advance(taken);
    if (input.available() != 0) break;  // stopped at a byte that is not a digit
  }
  return any;
}

/// Takes an optional sign and the exponent digits after an exponent mark; false if there is
/// no digit. The exponent saturates at kExponentLimit. Leading zeros are passed over as a
/// run of their own, so however many there are, each byte is looked at once.
bool take_exponent(InputBuffer& input, ScannedDecimal& number) {
  bool negative = false;
  const int sign = input.peek();
  if (sign == '+' || sign == '-') {
    negative = sign == '-';
    input.advance(1);
  }
  std::int64_t exponent = 0;
  const bool zeros = take_run(input, ByteRun::zeros);
  const bool digits = take_digit_runs(input, [&](const char* first, std::size_t count) {
    for (std::size_t i = 0; i < count && exponent < kExponentLimit; ++i) {
      exponent = exponent * 10 + (first[i] - '0');
    }
    exponent = std::min(exponent, kExponentLimit);
  });
  number.exponent = saturating_add(number.exponent, negative ? -exponent : exponent);
  return zeros || digits;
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
  bool any_digit = take_mantissa(input, number, /*fraction=*/false);
  if (input.peek() == '.') {
    input.advance(1);
    any_digit |= take_mantissa(input, number, /*fraction=*/true);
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
