// Helpers shared by the tests: in-memory byte streams, an independent Windows-1251 encoder
// and a runner for programs on pipes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "byte_io.hpp"
#include "decimal_scan.hpp"
#include "float_text.hpp"

namespace rectangle {

// Test failures name these values instead of dumping their bytes.
void PrintTo(ExponentWidth width, std::ostream* out);
void PrintTo(ScanStatus status, std::ostream* out);

}  // namespace rectangle

namespace rectangle::testing {

/// Input from a string, handed out at most `chunk` bytes per read, as a pipe or a terminal
/// may do. Counts the reads.
class StringSource final : public ByteSource {
 public:
  explicit StringSource(std::string text, std::size_t chunk = InputBuffer::kBlockSize);
  std::size_t read(char* destination, std::size_t capacity) override;
  /// Number of calls to read so far.
  int reads() const { return reads_; }

 private:
  std::string text_;
  std::size_t chunk_;
  std::size_t position_ = 0;
  int reads_ = 0;
};

/// Output collected in a string.
class StringSink final : public ByteSink {
 public:
  void write(std::string_view bytes) override { text.append(bytes); }
  std::string text;
};

/// Everything the buffer still holds, read to the end of its source.
std::string drain(InputBuffer& input);

/// Windows-1251 bytes of UTF-8 text (ASCII and Russian letters), written apart from the
/// program's own compile-time encoder so each checks the other.
std::string cp1251_from_utf8(std::string_view utf8);

/// UTF-8 text in the encoding `codeset`, as iconv converts it.
std::string encoded_from_utf8(const char* codeset, std::string_view utf8);

/// `bytes` (text in `codeset`) as UTF-8 a person can read: carriage returns, tabs and bytes
/// with no character in `codeset` are shown escaped (\r, \t, \xNN).
std::string readable_text(std::string_view bytes, const char* codeset = "CP1251");

/// Success if `actual` equals `expected` byte for byte; otherwise a message with the first
/// differing byte, its line and column, and both texts as readable UTF-8.
::testing::AssertionResult same_text(std::string_view expected, std::string_view actual,
                                     const char* codeset = "CP1251");

/// The bits of a float, for exact comparisons that tell -0 from 0.
std::uint32_t bits_of(float value);

/// What a run of the built program gave.
struct ProgramRun {
  std::string output;
  /// Exit status; -1 if it did not exit normally.
  int exit_status = -1;
  /// The signal that ended it, or 0.
  int signal = 0;
  bool timed_out = false;
};

/// What a program's standard streams are connected to.
struct Streams {
  enum class Input {
    pipe,       ///< a pipe carrying the input text
    closed,     ///< no descriptor 0 at all
    directory,  ///< a directory, which cannot be read
  } input = Input::pipe;
  enum class Output {
    pipe,         ///< a pipe whose bytes make ProgramRun::output
    closed,       ///< no descriptor 1 at all
    full_disk,    ///< /dev/full: every write fails for want of space
    reader_gone,  ///< a pipe whose reader closed before the program started
    /// a non-blocking pipe, already full when the program starts, drained a second later
    full_nonblocking_pipe,
  } output = Output::pipe;
  /// No descriptor 2 either.
  bool close_error = false;
};

/// Runs `command` (the program's path, then its arguments) with `input` on a pipe as
/// standard input, standard output on a pipe (or as `streams` says), and the environment
/// of the tests with `environment` ("NAME=value" entries) taking the place of the entries
/// with the same names; PRINTF_EXPONENT_DIGITS is removed unless given. Kills it after
/// `timeout_seconds`.
ProgramRun run_command(const std::vector<std::string>& command, const std::string& input,
                       const std::vector<std::string>& environment = {}, int timeout_seconds = 60,
                       Streams streams = {});

}  // namespace rectangle::testing
