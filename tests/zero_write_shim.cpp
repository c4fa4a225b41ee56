// Preloaded into the program by a test: every write to standard output reports that it
// wrote nothing, as a broken device or a faulty driver may. Other descriptors write as usual.

#include <sys/syscall.h>
#include <unistd.h>

extern "C" ssize_t write(int fd, const void* data, size_t size) {
  if (fd == STDOUT_FILENO) return 0;
  return syscall(SYS_write, fd, data, size);
}
