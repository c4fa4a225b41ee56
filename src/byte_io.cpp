#include "byte_io.hpp"

#include "byte_runs.hpp"

#include <cstring>
#include <new>

namespace rectangle {
namespace {

constexpr std::size_t kPageSize = 4096;
constexpr std::align_val_t kPageAlignment{kPageSize};

}  // namespace

OutputBuffer::OutputBuffer(ByteSink& sink) : sink_(sink) {}

OutputBuffer::~OutputBuffer() { flush(); }

void OutputBuffer::write(std::string_view bytes) {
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

void InputBuffer::FreeBlock::operator()(char* block) const {
  ::operator delete(block, kPageAlignment);
}

InputBuffer::InputBuffer(ByteSource& source, OutputBuffer* tie)
    // Left uninitialised: a block is only ever read up to the bytes the source filled in,
    // so the pages a small input never reaches are never touched.
    : source_(source),
      tie_(tie),
      block_(static_cast<char*>(::operator new(kBlockSize + kPageSize, kPageAlignment))) {
  std::memset(block_.get(), 0, kRunScanSlack + 1);
  begin_ = end_ = block_.get();
}

bool InputBuffer::refill() {
  if (begin_ != end_) return true;
  if (ended_) return false;
  if (tie_ != nullptr) tie_->flush();
  const std::size_t count = source_.read(block_.get(), kBlockSize);
  std::memset(block_.get() + count, 0, kRunScanSlack + 1);
  begin_ = block_.get();
  end_ = begin_ + count;
  ended_ = count == 0;
  return !ended_;
}

}  // namespace rectangle
