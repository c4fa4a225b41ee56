// In-memory byte streams for the tests and the fuzzers: input from a string, output into
// one, and an input buffer that owns its storage. Free of any test framework.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "byte_io.hpp"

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

/// An input buffer over `source` with storage of its own, on the heap (the program keeps
/// its one block in static storage).
class OwnedInput {
 public:
  explicit OwnedInput(ByteSource& source, OutputBuffer* tie = nullptr)
      : storage_(std::make_unique_for_overwrite<InputBuffer::Storage>()),
        buffer_(source, tie, *storage_) {}
  InputBuffer& buffer() { return buffer_; }

 private:
  std::unique_ptr<InputBuffer::Storage> storage_;
  InputBuffer buffer_;
};

/// Everything the buffer still holds, read to the end of its source.
std::string drain(InputBuffer& input);

}  // namespace rectangle::testing
