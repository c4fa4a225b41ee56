// Preloaded into the program by a test: standard input gives "5\n" at its first read and
// fails with EIO at every read after, as a terminal that has hung up or a failing disk may.
// Other descriptors read as usual.

#include <cerrno>
#include <cstring>

#include <sys/syscall.h>
#include <unistd.h>

extern "C" ssize_t read(int fd, void* data, size_t size) {
  static int reads = 0;
  if (fd != STDIN_FILENO) return syscall(SYS_read, fd, data, size);
  if (reads++ == 0 && size >= 2) {
    std::memcpy(data, "5\n", 2);
    return 2;
  }
  errno = EIO;
  return -1;
}
