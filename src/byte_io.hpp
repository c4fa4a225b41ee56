// Buffered bytes between the dialogue and the process's streams. Input is read in large
// blocks and scanned in place; output is collected and handed on in as few writes as the
// dialogue allows.
#pragma once

#include <cstddef>
#include <string_view>

namespace rectangle {

/// Where input bytes come from: standard input in the program, a string in tests.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  /// Reads at most `capacity` bytes into `destination`, waiting if none are ready yet;
  /// returns 0 once the input has ended (or cannot be read any more).
  virtual std::size_t read(char* destination, std::size_t capacity) = 0;
};

/// Where output bytes go: standard output in the program, a string in tests.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  /// Takes all of `bytes`; a sink that cannot deliver them drops them.
  virtual void write(std::string_view bytes) = 0;
};

/// Collects output and passes it to its sink on `flush`. The whole dialogue fits in its
/// fixed space; a write that does not fit flushes first, and a larger one goes straight on.
class OutputBuffer {
 public:
  /// An empty buffer in front of `sink`, which must outlive it.
  explicit OutputBuffer(ByteSink& sink);
  OutputBuffer(const OutputBuffer&) = delete;
  OutputBuffer& operator=(const OutputBuffer&) = delete;
  /// Flushes what is left.
  ~OutputBuffer();

  /// Appends `bytes`; they reach the sink at the next flush at the latest.
  void write(std::string_view bytes);
  /// Hands everything written so far to the sink.
  void flush();

 private:
  static constexpr std::size_t kCapacity = 1024;

  ByteSink& sink_;
  char pending_[kCapacity];
  std::size_t size_ = 0;
};

/// The unread input, one block at a time. The bytes in [begin(), end()) are always followed
/// by NUL bytes (kRunScanSlack and one more), so run_length and C string scans can run over
/// a block without a length; a NUL inside the input is told apart by its position before
/// end().
class InputBuffer {
 public:
  /// Block size of each read from the source. Blocks are page-aligned: the kernel copies
  /// into an aligned block several times faster, and giant inputs are mostly that copy.
  static constexpr std::size_t kBlockSize = 1 << 18;

  /// Room for a block, the NUL and the slack after it, page-aligned. The program keeps one
  /// in static storage, which costs nothing until read into: a small input touches a page.
  struct alignas(4096) Storage {
    char bytes[kBlockSize + 4096];
  };

  /// An empty buffer over `source`, reading into `storage`; both must outlive it. If `tie`
  /// is given, it is flushed before every read from the source, so whatever was written is
  /// shown before the program waits for input.
  InputBuffer(ByteSource& source, OutputBuffer* tie, Storage& storage);

  /// First unread byte of the current block.
  const char* begin() const { return begin_; }
  /// One past the last unread byte of the current block; *end() is NUL.
  const char* end() const { return end_; }
  /// Number of unread bytes in the current block.
  std::size_t available() const { return static_cast<std::size_t>(end_ - begin_); }
  /// Marks `count` bytes of the current block as taken.
  void advance(std::size_t count) { begin_ += count; }

  /// The next unread byte (as unsigned char), reading a new block if needed; -1 at the end.
  int peek() { return (begin_ != end_ || refill()) ? static_cast<unsigned char>(*begin_) : -1; }

  /// Reads the next block once the current one is used up; false when the input has ended.
  bool refill();
  /// True once a read from the source has found the end of the input.
  bool ended() const { return ended_; }

 private:
  ByteSource& source_;
  OutputBuffer* tie_;
  char* block_;  // kBlockSize bytes, then the NUL and the slack
  const char* begin_;
  const char* end_;
  bool ended_ = false;
};

}  // namespace rectangle
