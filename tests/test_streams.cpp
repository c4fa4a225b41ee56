/*
 * Serves a string as a byte source in bounded reads, and gathers what an input buffer has left by
 * refilling and emptying it until refill fails.
 */
#include "test_streams.hpp"

#include <algorithm>
#include <cstring>

namespace rectangle::testing {

StringSource::StringSource(std::string text, std::size_t chunk)
    : text_(std::move(text)), chunk_(chunk) {}

std::size_t StringSource::read(char* destination, std::size_t capacity) {
  ++reads_;
  // Falls to 0 once the text is used up.
  const std::size_t count = std::min({capacity, chunk_, text_.size() - position_});
  std::memcpy(destination, text_.data() + position_, count);
  position_ += count;
  return count;
}

std::string drain(InputBuffer& input) {
  std::string rest;
  while (input.refill()) {
    rest.append(input.begin(), input.available());
    input.advance(input.available());
  }
  return rest;
}

}  // namespace rectangle::testing
