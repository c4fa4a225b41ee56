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

bool wait_until_ready(int fd, short events, const sigset_t* open_mask) {
  pollfd ready{fd, events, 0};
  for (;;) {
    if (ppoll(&ready, 1, nullptr, open_mask) > 0) return true;
    if (errno != EINTR || open_mask != nullptr) return false;
  }
}

bool write_all(int fd, std::string_view bytes, const sigset_t* open_mask) {
  bool wait_first = open_mask != nullptr;
  while (!bytes.empty()) {
    if (wait_first && !wait_until_ready(fd, POLLOUT, open_mask)) {
      // A signal let in came first; any other failure leaves nowhere to write.
      return open_mask == nullptr || errno != EINTR;
    }
    wait_first = open_mask != nullptr;
    const ssize_t count = ::write(fd, bytes.data(), bytes.size());
    if (count > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(count));
    } else if (count == 0) {
      break;  // a descriptor that takes nothing will take nothing more: the rest is dropped
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      wait_first = true;
    } else if (errno != EINTR) {
      break;  // nowhere to write: the rest is dropped
    }
  }
  return true;
}

}  // namespace posix

namespace {

/// Which of the signals the program ignores for its writes' sake it was started with
/// ignored.
bool g_pipe_signal_ignored = false;
bool g_file_size_signal_ignored = false;

/// Ignores `signal` from now on; returns whether it was ignored already.
bool ignore(int signal) {
  struct sigaction action = {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  struct sigaction previous = {};
  sigaction(signal, &action, &previous);
  return previous.sa_handler == SIG_IGN;
}

}  // namespace

bool posix::ignored_at_start(int signal) {
  if (signal == SIGPIPE) return g_pipe_signal_ignored;
  if (signal == SIGXFSZ) return g_file_size_signal_ignored;
  struct sigaction action = {};
  sigaction(signal, nullptr, &action);
  return action.sa_handler == SIG_IGN;
}

namespace {

/// Once standard input has proved to be a pipe carrying more than a little, asks the kernel
/// for a larger pipe buffer: the writer then blocks less often, and each read brings a full
/// block. Only for pipes, only growing, once; a refusal (a user's pipe quota) changes nothing.
void grow_input_pipe(std::size_t bytes_read) {
#ifdef F_SETPIPE_SZ
  constexpr std::size_t kWorthIt = 1 << 20;
  constexpr int kPipeSize = 1 << 20;
  static bool tried = false;
  if (tried || bytes_read < kWorthIt) return;
  tried = true;
  const int size = fcntl(STDIN_FILENO, F_GETPIPE_SZ);  // fails unless it is a pipe
  if (size > 0 && size < kPipeSize) fcntl(STDIN_FILENO, F_SETPIPE_SZ, kPipeSize);
#else
  (void)bytes_read;
#endif
}

}  // namespace

void prepare_standard_streams() {
  // One poll asks after all three descriptors: a closed one comes back POLLNVAL.
  pollfd standard[] = {{STDIN_FILENO, 0, 0}, {STDOUT_FILENO, 0, 0}, {STDERR_FILENO, 0, 0}};
  if (poll(standard, 3, 0) > 0) {
    for (const pollfd& descriptor : standard) {
      // open takes the lowest free descriptor; the closed ones are reopened in order, so
      // each takes its own number.
      if ((descriptor.revents & POLLNVAL) != 0 && open("/dev/null", O_RDWR) == -1) break;
    }
  }
  // Output that cannot be written, for a reader that has gone or a file-size limit, is
  // dropped: the write fails (EPIPE, EFBIG) instead of a signal ending the program.
  g_pipe_signal_ignored = ignore(SIGPIPE);
  g_file_size_signal_ignored = ignore(SIGXFSZ);
}

std::size_t read_standard_input(char* destination, std::size_t capacity) {
  static std::size_t bytes_read = 0;
  for (;;) {
    const ssize_t count = ::read(STDIN_FILENO, destination, capacity);
    if (count >= 0) {
      bytes_read += static_cast<std::size_t>(count);
      grow_input_pipe(bytes_read);
      return static_cast<std::size_t>(count);
    }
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
