// Turning a scanned decimal into the nearest single-precision value.
#pragma once

#include "decimal_scan.hpp"

namespace rectangle {

/// A scanned number's single-precision value.
struct FloatConversion {
  /// Nearest float, ties to even; the largest finite float (with the sign) on overflow.
  float value = 0.0f;
  /// The magnitude reaches 2^128 - 2^103, the midpoint between the largest finite float
  /// and 2^128, so the exact rounding would give infinity.
  bool overflow = false;
};

/// Rounds `number` (whose status is ScanStatus::number) to single precision, correctly
/// for any number of digits. Values too small to represent become subnormals or a zero
/// that keeps its sign.
FloatConversion to_float(const ScannedDecimal& number);

}  // namespace rectangle
