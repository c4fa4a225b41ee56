#include <cerrno>

#include <unistd.h>

#include "console.hpp"

namespace rectangle::console {

std::size_t read_standard_input(char* destination, std::size_t capacity) {
  for (;;) {
    const ssize_t count = ::read(STDIN_FILENO, destination, capacity);
    if (count >= 0) return static_cast<std::size_t>(count);
    if (errno != EINTR) return 0;
  }
}

void write_standard_output(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t count = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (count < 0) {
      if (errno == EINTR) continue;
      return;  // nowhere to write: the rest is dropped
    }
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
}

void pause(const char* /*command*/) {
  // POSIX command interpreters have no pause command; the step returns at once.
}

}  // namespace rectangle::console
