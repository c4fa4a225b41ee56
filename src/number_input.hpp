// Formatted reading of single-precision numbers, with the failure rules of a standard input
// stream: a read that fails, or meets the end of the input, makes every later read a no-op.
#pragma once

#include <optional>

#include "byte_io.hpp"

namespace rectangle {

/// Reads numbers one after another from an input buffer.
class NumberInput {
 public:
  /// Reads from `input`, which must outlive this object.
  explicit NumberInput(InputBuffer& input) : input_(input) {}

  /// Reads the next number. Gives no value when the read is skipped (an earlier read failed
  /// or met the end of the input) or when the input ends before a number. Gives 0 and fails
  /// on a text that is not a complete number; gives the largest finite float with the
  /// number's sign and fails when the number would round to infinity.
  std::optional<float> read_float();

  /// An earlier read failed; later reads are skipped.
  bool failed() const { return failed_; }
  /// A read met the end of the input; later reads are skipped.
  bool ended() const { return input_.ended(); }

 private:
  InputBuffer& input_;
  bool failed_ = false;
};

}  // namespace rectangle
