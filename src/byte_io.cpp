/*
 * Output gathers in a fixed array until a flush, while input is replaced block by block, each
 * refill overwriting a block already used up.
 */
#include "byte_io.hpp"

#include <cstring>

#include "byte_runs.hpp"

namespace rectangle {

OutputBuffer::OutputBuffer(ByteSink& sink) : sink_(sink) {}

OutputBuffer::~OutputBuffer() { flush(); }

void OutputBuffer::write(std::string_view bytes) {
  // size_ never exceeds kCapacity, so the subtraction cannot wrap: with 1000 bytes pending, 24
  // more fit and 25 flush first.
  if (bytes.size() > kCapacity - size_) {
    flush();
    if (bytes.size() > kCapacity) {
      sink_.write(bytes);
      return;
    }
  }
  std::memcpy(pending_ + size_, bytes.data(), bytes.size());
  size_ += bytes.size();
}

void OutputBuffer::flush() {
  if (size_ == 0) return;
  sink_.write({pending_, size_});
  size_ = 0;
}

InputBuffer::InputBuffer(ByteSource& source, OutputBuffer* tie, Storage& storage)
    : source_(source), tie_(tie), block_(storage.bytes) {
  std::memset(block_, 0, kRunScanSlack + 1);
  begin_ = end_ = block_;
}

bool InputBuffer::refill() {
  if (begin_ != end_) return true;
  if (ended_) return false;
  if (tie_ != nullptr) tie_->flush();
  const std::size_t count = source_.read(block_, kBlockSize);
  // A short read leaves the previous block's bytes after it; these NULs stop a scan before it
  // reaches them.
  std::memset(block_ + count, 0, kRunScanSlack + 1);
  begin_ = block_;
  end_ = begin_ + count;
  ended_ = count == 0;
  return !ended_;
}

}  // namespace rectangle
