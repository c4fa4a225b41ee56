// Reading a number, checked against an independent reference: the C library's strtof on
// exactly the text the scanner took. Input arrives in blocks of a size the data chooses,
// so block boundaries fall everywhere.

#include <bit>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "byte_io.hpp"
#include "byte_runs.hpp"
#include "decimal_scan.hpp"
#include "decimal_to_float.hpp"
#include "test_streams.hpp"

namespace {

[[noreturn]] void mismatch(const std::string& taken, const char* what) {
  std::fprintf(stderr, "mismatch on \"%s\": %s\n", taken.c_str(), what);
  std::abort();
}

}  // namespace

// The bulk scans choose their vector form once they meet a long run; meet one before the
// first input, so the fuzzer checks the form the program uses on giant inputs.
extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  std::string long_run(1 << 16, ' ');
  long_run.append(rectangle::kRunScanSlack + 1, '\0');
  (void)rectangle::run_length(long_run.c_str(), rectangle::ByteRun::white_space);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t chunk = data[0] % 8 == 0 ? rectangle::InputBuffer::kBlockSize : data[0] % 8;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  rectangle::testing::StringSource source(text, chunk);
  static rectangle::InputBuffer::Storage storage;  // as the program has it, and no mmap per run
  rectangle::InputBuffer buffer(source, nullptr, storage);
  const rectangle::ScannedDecimal number = rectangle::scan_decimal(buffer);
  const std::size_t unread = rectangle::testing::drain(buffer).size();
  const std::string taken = text.substr(0, text.size() - unread);
  if (taken.find('\0') != std::string::npos) mismatch(taken, "a NUL byte was taken");

  errno = 0;
  char* end = nullptr;
  const float expected = std::strtof(taken.c_str(), &end);
  const bool out_of_range = errno == ERANGE;
  const auto consumed = static_cast<std::size_t>(end - taken.c_str());

  switch (number.status) {
    case rectangle::ScanStatus::no_input:
      if (unread != 0 || taken.find_first_not_of(" \t\n\v\f\r") != std::string::npos) {
        mismatch(taken, "no input reported before the end");
      }
      return 0;
    case rectangle::ScanStatus::no_digits:
      if (consumed != 0) mismatch(taken, "the reference found a number");
      return 0;
    case rectangle::ScanStatus::missing_exponent_digits:
      if (consumed >= taken.size() || (taken[consumed] != 'e' && taken[consumed] != 'E')) {
        mismatch(taken, "the reference read the exponent differently");
      }
      return 0;
    case rectangle::ScanStatus::number:
      break;
  }
  if (consumed != taken.size()) mismatch(taken, "the reference took a different text");
  const rectangle::FloatConversion conversion = rectangle::to_float(number);
  if (out_of_range && std::isinf(expected)) {
    if (!conversion.overflow || std::fabs(conversion.value) != FLT_MAX ||
        std::signbit(conversion.value) != std::signbit(expected)) {
      mismatch(taken, "overflow not reported as the largest float");
    }
  } else if (conversion.overflow || std::bit_cast<std::uint32_t>(conversion.value) !=
                                        std::bit_cast<std::uint32_t>(expected)) {
    mismatch(taken, "a different value");
  }
  return 0;
}
