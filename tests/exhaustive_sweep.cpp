// Every float through the program's number paths, on all cores:
//  - format: every one of the 2^32 bit patterns through format_float, with both exponent
//    widths, against the C library's %g at the program's precision (kSignificantDigits) of
//    the same value (its exponent widened to three digits for the default width); a NaN as
//    the program writes it, "nan";
//  - read: every finite float of both signs through the program's reading path (a byte
//    source, InputBuffer and NumberInput, as main.cpp wires them): its shortest round-trip
//    text; the exact midpoint to the next float up (so every midpoint between two floats,
//    and the one above the largest, which overflows); that midpoint plus and minus one unit
//    in its 40th significant digit; and the midpoint padded with zeros past the digits the
//    scanner keeps, with and without a last non-zero digit. The expected value is exact:
//    the float itself, the neighbour on the side of the change, or the even one of the two
//    for a tie; a sample is checked against the C library's strtof as well, and a sample
//    is handed over one byte per read.
// Usage: rectangle_exhaustive [--stride N] [format|read]...  (every N-th bit pattern; both
// sweeps by default). Exits 1 with the first differing case.

#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <unistd.h>

#include "byte_io.hpp"
#include "float_text.hpp"
#include "number_input.hpp"
#include "test_streams.hpp"

namespace rectangle {
namespace {

/// A sweep over the indices 0, stride, 2 * stride, ... below `end`, in chunks taken by the
/// worker threads in order, so that the lowest failing index is the first failure.
class Sweep {
 public:
  /// `workers` threads; 0 for one per CPU.
  Sweep(const char* name, std::uint64_t end, std::uint64_t stride, unsigned workers)
      : name_(name), end_(end), stride_(stride), workers_(workers) {}

  /// Runs `check(index, failure)` on every index; `check` returns false and fills
  /// `failure` on a difference, and the number of texts it checked otherwise.
  template <class Check>
  bool run(Check check) {
    const unsigned workers =
        workers_ != 0 ? workers_ : std::max(1u, std::thread::hardware_concurrency());
    // At least 16 chunks per worker, so that every worker has work at any stride and the
    // progress moves; at most kChunk strides each.
    const std::uint64_t indices = (end_ + stride_ - 1) / stride_;
    chunk_ = std::clamp<std::uint64_t>(indices / (std::uint64_t{workers} * 16), 1, kChunk);
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < workers; ++i) {
      threads.emplace_back([&] { work(check); });
    }
    std::thread progress([&] { report_progress(); });
    for (std::thread& thread : threads) thread.join();
    finished_ = true;
    progress.join();
    if (failing_index_ != kNone) {
      std::printf("%s: FAILED at bit pattern 0x%08llx: %s\n", name_,
                  static_cast<unsigned long long>(failing_index_), failure_.c_str());
      std::fflush(stdout);
      return false;
    }
    std::printf(
        "%s: %llu bit patterns (every %llu-th), %llu texts checked, all exact (%u workers)\n",
        name_, static_cast<unsigned long long>((end_ + stride_ - 1) / stride_),
        static_cast<unsigned long long>(stride_), static_cast<unsigned long long>(checked_.load()),
        workers);
    std::fflush(stdout);
    return true;
  }

 private:
  static constexpr std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();
  static constexpr std::uint64_t kChunk = 1 << 16;  // the most indices per chunk, in strides

  template <class Check>
  void work(Check& check) {
    std::string failure;
    for (;;) {
      const std::uint64_t chunk = next_chunk_.fetch_add(1);
      const std::uint64_t first = chunk * chunk_ * stride_;
      if (first >= end_ || stopped_) return;
      std::uint64_t count = 0;
      for (std::uint64_t index = first; index < end_ && index < first + chunk_ * stride_;
           index += stride_) {
        const int texts = check(static_cast<std::uint32_t>(index), failure);
        if (texts < 0) {
          note_failure(index, failure);
          return;
        }
        count += static_cast<std::uint64_t>(texts);
      }
      checked_ += count;
      done_ += std::min(end_, first + chunk_ * stride_) - first;
    }
  }

  void note_failure(std::uint64_t index, const std::string& failure) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (index < failing_index_) {
      failing_index_ = index;
      failure_ = failure;
    }
    stopped_ = true;  // chunks already taken, all below this one or beside it, still finish
  }

  /// A progress line: rewritten in place at a terminal; elsewhere (a log, CI) a line for
  /// each tenth done, and at least one every half minute.
  void report_progress() {
    const bool terminal = isatty(STDERR_FILENO) != 0;
    int last_tenth = 0;
    const auto start = std::chrono::steady_clock::now();
    auto last_line = start;
    while (!finished_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(terminal ? 500 : 100));
      const double fraction = static_cast<double>(done_.load()) / static_cast<double>(end_);
      const auto seconds =
          std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start)
              .count();
      if (terminal) {
        std::fprintf(stderr, "\r%s: %5.1f %% in %lld s", name_, 100 * fraction,
                     static_cast<long long>(seconds));
      } else if (static_cast<int>(fraction * 10) > last_tenth ||
                 std::chrono::steady_clock::now() - last_line >= std::chrono::seconds(30)) {
        last_tenth = static_cast<int>(fraction * 10);
        last_line = std::chrono::steady_clock::now();
        std::fprintf(stderr, "%s: %.1f %% in %lld s\n", name_, 100 * fraction,
                     static_cast<long long>(seconds));
      }
    }
    if (terminal) std::fprintf(stderr, "\n");
  }

  const char* name_;
  std::uint64_t end_;
  std::uint64_t stride_;
  unsigned workers_;
  std::uint64_t chunk_ = kChunk;  // indices per chunk, in strides
  std::atomic<std::uint64_t> next_chunk_{0};
  std::atomic<std::uint64_t> done_{0};
  std::atomic<std::uint64_t> checked_{0};
  std::atomic<bool> stopped_{false};
  std::atomic<bool> finished_{false};
  std::mutex mutex_;
  std::uint64_t failing_index_ = kNone;
  std::string failure_;
};

// ---------------------------------------------------------------------------------------
// The formatter.

/// The C library's %g of `value` at the program's precision, its exponent widened to `width`
/// digits.
std::string c_library_text(double value, ExponentWidth width) {
  char text[64];
  const int length = std::snprintf(text, sizeof text, "%.*g", kSignificantDigits, value);
  std::string result(text, static_cast<std::size_t>(length));
  const std::size_t mark = result.find('e');
  if (mark != std::string::npos) {
    while (result.size() - (mark + 2) < static_cast<std::size_t>(width)) {
      result.insert(mark + 2, "0");
    }
  }
  return result;
}

int check_format(std::uint32_t bits, std::string& failure) {
  const double value = std::bit_cast<float>(bits);
  for (const ExponentWidth width : {ExponentWidth::two, ExponentWidth::three}) {
    const std::string expected = std::isnan(value) ? "nan" : c_library_text(value, width);
    const FloatText text = format_float(value, width);
    if (text.view() != expected) {
      failure = "format_float gave \"" + std::string(text.view()) + "\", the C library gives \"" +
                expected + "\" (exponent width " + std::to_string(static_cast<int>(width)) + ")";
      return -1;
    }
  }
  return 2;
}

// ---------------------------------------------------------------------------------------
// The reader.

/// The digits the scanner keeps; a padded text goes past them.
constexpr std::size_t kKeptDigits = 128;
constexpr std::size_t kPaddedDigits = 150;

/// A decimal number as its significant digits d1 d2 ... (d1 non-zero) and the exponent of
/// d1: value = d1.d2d3... * 10^exponent.
struct Decimal {
  std::string digits;
  int exponent = 0;

  std::string text(bool negative) const {
    std::string written = negative ? "-" : "";
    written += digits[0];
    if (digits.size() > 1) written += "." + digits.substr(1);
    return written + "e" + std::to_string(exponent);
  }
};

/// The exact decimal value of a double (a float's midpoint has at most 113 digits).
Decimal exact_decimal(double value) {
  char text[256];
  const char* end =
      std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, 200).ptr;
  const std::string_view written(text, static_cast<std::size_t>(end - text));
  const std::size_t mark = written.find('e');
  Decimal decimal;
  decimal.digits = std::string(1, written[0]) + std::string(written.substr(2, mark - 2));
  decimal.digits.erase(decimal.digits.find_last_not_of('0') + 1);
  std::from_chars(written.data() + mark + (written[mark + 1] == '+' ? 2 : 1), end,
                  decimal.exponent);
  return decimal;
}

/// `decimal` plus or minus one unit in its 40th significant digit.
Decimal nudged_at_digit_40(Decimal decimal, bool up) {
  if (decimal.digits.size() < 40) decimal.digits.resize(40, '0');
  for (std::size_t at = 40; at-- > 0;) {
    char& digit = decimal.digits[at];
    if (up ? digit != '9' : digit != '0') {
      digit = static_cast<char>(digit + (up ? 1 : -1));
      break;
    }
    digit = up ? '0' : '9';
    if (at == 0 && up) {  // 9.99... -> 10.00...
      decimal.digits.insert(0, "1");
      ++decimal.exponent;
    }
  }
  if (decimal.digits[0] == '0') {  // 1.00... -> 0.99...
    decimal.digits.erase(0, 1);
    --decimal.exponent;
  }
  return decimal;
}

/// What reading one number gives: its value, and whether later reads fail.
struct ReadResult {
  std::optional<float> value;
  bool failed = false;
};

/// `text` read as the program reads it, handed over `chunk` bytes per read.
ReadResult read_through_program(const std::string& text, std::size_t chunk) {
  static thread_local InputBuffer::Storage storage;
  testing::StringSource source(text, chunk);
  InputBuffer input(source, nullptr, storage);
  NumberInput numbers(input);
  const std::optional<float> value = numbers.read_float();
  return {value, numbers.failed()};
}

/// What the program must give for a value that rounds to `nearest`: the float itself, or
/// the largest finite float with a failed stream where it rounds to infinity.
ReadResult expected_reading(float nearest) {
  if (std::isinf(nearest)) return {std::copysign(std::numeric_limits<float>::max(), nearest), true};
  return {nearest, false};
}

std::string describe(const ReadResult& result) {
  if (!result.value) return "no value";
  char text[64];
  std::snprintf(text, sizeof text, "%a (0x%08x)%s", static_cast<double>(*result.value),
                std::bit_cast<std::uint32_t>(*result.value), result.failed ? ", failed" : "");
  return text;
}

bool same_reading(const ReadResult& a, const ReadResult& b) {
  return a.value.has_value() && b.value.has_value() && a.failed == b.failed &&
         std::bit_cast<std::uint32_t>(*a.value) == std::bit_cast<std::uint32_t>(*b.value);
}

/// Reads `text` and compares with `nearest`; on a sample also one byte per read and against
/// strtof.
bool check_reading(const std::string& text, float nearest, bool sampled, std::string& failure) {
  const ReadResult expected = expected_reading(nearest);
  for (const std::size_t chunk : {InputBuffer::kBlockSize, std::size_t{1}}) {
    if (chunk == 1 && !sampled) break;
    const ReadResult got = read_through_program(text, chunk);
    if (!same_reading(got, expected)) {
      failure = "reading \"" + text + "\"" + (chunk == 1 ? " one byte per read" : "") + " gave " +
                describe(got) + ", expected " + describe(expected);
      return false;
    }
  }
  if (sampled) {
    const float library = std::strtof(text.c_str(), nullptr);
    if (std::bit_cast<std::uint32_t>(library) != std::bit_cast<std::uint32_t>(nearest)) {
      failure = "the sweep's own expectation for \"" + text + "\" is " + describe({nearest}) +
                ", but strtof gives " + describe({library});
      return false;
    }
  }
  return true;
}

/// Every reading of one finite, non-negative float `bits` and of its negative.
int check_read(std::uint32_t bits, std::string& failure) {
  const float value = std::bit_cast<float>(bits);
  const float above = std::nextafter(value, std::numeric_limits<float>::infinity());
  // Ties go to the even significand; above the largest float that is 2^128, infinity.
  const float tie = (bits & 1) == 0 ? value : above;
  const double above_exactly = std::isinf(above) ? 0x1p128 : static_cast<double>(above);
  const Decimal midpoint = exact_decimal((static_cast<double>(value) + above_exactly) / 2);
  Decimal padded = midpoint;
  padded.digits.resize(kPaddedDigits, '0');
  Decimal padded_above = padded;
  padded_above.digits += '1';
  static_assert(kPaddedDigits > kKeptDigits);

  char shortest[64];
  char* shortest_end = std::to_chars(shortest, shortest + sizeof shortest, value).ptr;
  const bool sampled = (bits * 0x9E3779B1u) >> 26 == 0;  // one in 64, whatever the stride

  int texts = 0;
  for (const bool negative : {false, true}) {
    const auto sign = [negative](float magnitude) { return negative ? -magnitude : magnitude; };
    const struct {
      std::string text;
      float nearest;
    } cases[] = {
        {(negative ? "-" : "") + std::string(shortest, shortest_end), sign(value)},
        {midpoint.text(negative), sign(tie)},
        {nudged_at_digit_40(midpoint, true).text(negative), sign(above)},
        {nudged_at_digit_40(midpoint, false).text(negative), sign(value)},
        {padded.text(negative), sign(tie)},
        {padded_above.text(negative), sign(above)},
    };
    for (const auto& c : cases) {
      if (!check_reading(c.text, c.nearest, sampled, failure)) return -1;
      ++texts;
    }
  }
  return texts;
}

int usage() {
  std::fprintf(stderr, "usage: rectangle_exhaustive [--stride N] [--jobs N] [format|read]...\n");
  return 2;
}

}  // namespace
}  // namespace rectangle

int main(int argc, char** argv) {
  std::uint64_t stride = 1;
  unsigned jobs = 0;  // one worker per CPU
  bool format = false;
  bool read = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--stride" && i + 1 < argc) {
      stride = std::strtoull(argv[++i], nullptr, 10);
      if (stride == 0) return rectangle::usage();
    } else if (argument == "--jobs" && i + 1 < argc) {
      jobs = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
      if (jobs == 0) return rectangle::usage();
    } else if (argument == "format") {
      format = true;
    } else if (argument == "read") {
      read = true;
    } else {
      return rectangle::usage();
    }
  }
  if (!format && !read) format = read = true;

  bool passed = true;
  if (format) {
    passed = rectangle::Sweep("format", std::uint64_t{1} << 32, stride, jobs)
                 .run(rectangle::check_format) &&
             passed;
  }
  if (read) {
    const std::uint64_t finite =
        std::bit_cast<std::uint32_t>(std::numeric_limits<float>::infinity());
    passed = rectangle::Sweep("read", finite, stride, jobs).run(rectangle::check_read) && passed;
  }
  return passed ? 0 : 1;
}
