// The POSIX standard descriptors: made safe at start, read and written raw. Descriptors a
// parent left non-blocking are waited on, never switched back: their flags belong to an open
// file description that others share.

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "console.hpp"
#include "console_posix.hpp"

namespace rectangle::console {
namespace posix {

bool wait_until_ready(int fd, short events) {
  pollfd ready{fd, events, 0};
  for (;;) {
    if (poll(&ready, 1, -1) > 0) return true;
    if (errno != EINTR) return false;
  }
}

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t count = ::write(fd, bytes.data(), bytes.size());
    if (count >= 0) {
      bytes.remove_prefix(static_cast<std::size_t>(count));
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!wait_until_ready(fd, POLLOUT)) return;
    } else if (errno != EINTR) {
      return;  // nowhere to write: the rest is dropped
    }
  }
}

}  // namespace posix

void prepare_standard_streams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      // open takes the lowest free descriptor, which is this one.
      if (open("/dev/null", O_RDWR) == -1) break;
    }
  }
  std::signal(SIGPIPE, SIG_IGN);
}

std::size_t read_standard_input(char* destination, std::size_t capacity) {
  for (;;) {
    const ssize_t count = ::read(STDIN_FILENO, destination, capacity);
    if (count >= 0) return static_cast<std::size_t>(count);
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!posix::wait_until_ready(STDIN_FILENO, POLLIN)) return 0;
    } else if (errno != EINTR) {
      return 0;
    }
  }
}

void write_standard_output(std::string_view bytes) {
  static const bool to_terminal = isatty(STDOUT_FILENO) != 0;
  if (to_terminal) {
    posix::write_to_terminal(STDOUT_FILENO, bytes);
  } else {
    posix::write_all(STDOUT_FILENO, bytes);
  }
}

}  // namespace rectangle::console
