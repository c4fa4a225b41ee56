/*
 * Turns the outcomes of scanning and converting one number into a value, or none, and a failure
 * flag that stays set.
 */
#include "number_input.hpp"

#include "decimal_scan.hpp"
#include "decimal_to_float.hpp"

namespace rectangle {

std::optional<float> NumberInput::read_float() {
  if (failed_ || input_.ended()) {
    failed_ = true;
    return std::nullopt;
  }
  const ScannedDecimal number = scan_decimal(input_);
  switch (number.status) {
    case ScanStatus::no_input:
      failed_ = true;
      return std::nullopt;
    case ScanStatus::no_digits:
    case ScanStatus::missing_exponent_digits:
      failed_ = true;
      return 0.0f;
    case ScanStatus::number:
      break;
  }
  const FloatConversion conversion = to_float(number);
  // This cannot clear an earlier failure: the check at the top has already returned.
  failed_ = conversion.overflow;
  return conversion.value;
}

}  // namespace rectangle
