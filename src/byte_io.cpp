#include "byte_io.hpp"

namespace rectangle {

OutputBuffer::OutputBuffer(ByteSink& sink) : sink_(sink) {}

OutputBuffer::~OutputBuffer() { flush(); }

void OutputBuffer::write(std::string_view bytes) {
  pending_.insert(pending_.end(), bytes.begin(), bytes.end());
}

void OutputBuffer::flush() {
  if (pending_.empty()) return;
  sink_.write({pending_.data(), pending_.size()});
  pending_.clear();
}

InputBuffer::InputBuffer(ByteSource& source, OutputBuffer* tie)
    // Left uninitialised: a block is only ever read up to the bytes the source filled in.
    : source_(source), tie_(tie), block_(new char[kBlockSize + 1]) {
  block_[0] = '\0';
  begin_ = end_ = block_.get();
}

bool InputBuffer::refill() {
  if (begin_ != end_) return true;
  if (ended_) return false;
  if (tie_ != nullptr) tie_->flush();
  const std::size_t count = source_.read(block_.get(), kBlockSize);
  block_[count] = '\0';
  begin_ = block_.get();
  end_ = begin_ + count;
  ended_ = count == 0;
  return !ended_;
}

}  // namespace rectangle
