// The program's standard descriptors watched from outside while it runs: what it makes of
// closed ones, how it grows a pipe it reads a lot from, and that it waits on an empty
// non-blocking pipe instead of asking again and again. Each program is started here, with
// the test holding the other end of its input pipe.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "dialogue_cases.hpp"
#include "process_runner.hpp"

extern char** environ;

namespace rectangle {
namespace {

/// Whether the program is built with AddressSanitizer, whose leak check runs at the exit.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kLeaksCheckedAtExit = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kLeaksCheckedAtExit = true;
#else
constexpr bool kLeaksCheckedAtExit = false;
#endif
#else
constexpr bool kLeaksCheckedAtExit = false;
#endif

/// The program under test, started with its input on a pipe whose write end this holds;
/// standard output to /dev/null, or closed along with standard error, or on `output`.
class RunningProgram {
 public:
  explicit RunningProgram(bool close_output_and_error, bool nonblocking_input = false,
                          int output = -1, int input_pipe_size = 0) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) throw std::runtime_error("pipe");
    if (input_pipe_size > 0 && fcntl(pipe_ends[1], F_SETPIPE_SZ, input_pipe_size) < 0) {
      throw std::runtime_error("F_SETPIPE_SZ");
    }
    input_ = pipe_ends[1];
    fcntl(input_, F_SETFD, FD_CLOEXEC);
    if (nonblocking_input) fcntl(pipe_ends[0], F_SETFL, O_NONBLOCK);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[0], STDIN_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
    if (close_output_and_error) {
      posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
      posix_spawn_file_actions_addclose(&actions, STDERR_FILENO);
    } else if (output >= 0) {
      posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    } else {
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    // As from a login shell: default signals, none blocked.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const std::string program = testing::program_under_test();
    char* arguments[] = {const_cast<char*>(program.c_str()), nullptr};
    const int failed =
        posix_spawn(&pid_, program.c_str(), &actions, &attributes, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(pipe_ends[0]);
    if (failed != 0) throw std::runtime_error("posix_spawn");
  }

  ~RunningProgram() {
    if (input_ >= 0) close(input_);
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  /// Writes `bytes` into the program's input, blocking while the pipe is full.
  void feed(const std::string& bytes) { ASSERT_TRUE(testing::write_all(input_, bytes)); }

  /// Waits until the program has read everything fed so far; false after a generous while.
  bool wait_until_read() const {
    for (int i = 0; i < 2000 * testing::time_scale(); ++i) {
      int unread = 0;
      if (ioctl(input_, FIONREAD, &unread) == 0 && unread == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  /// The size of the input pipe's buffer.
  int pipe_size() const { return fcntl(input_, F_GETPIPE_SZ); }
  /// The same, once it is `size` (the program grows it just after its read) or after a
  /// generous while.
  int pipe_size_once(int size) const {
    for (int i = 0; i < 2000 * testing::time_scale() && pipe_size() != size; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return pipe_size();
  }

  /// What the program's descriptor `fd` is open on, waited for until it is `wanted`: the
  /// program reopens closed ones at its start, and before that the descriptor may be none,
  /// or a library the loader holds open for a moment. The last target seen (empty if none).
  std::string descriptor_target(int fd, std::string_view wanted) const {
    const std::string link = "/proc/" + std::to_string(pid_) + "/fd/" + std::to_string(fd);
    std::string target;
    for (int i = 0; i < 2000 * testing::time_scale() && target != wanted; ++i) {
      std::error_code error;
      const std::filesystem::path read = std::filesystem::read_symlink(link, error);
      if (!error) target = read.string();
      if (target != wanted) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return target;
  }

  /// How many reads the program has made (read, readv, pread and the like), as the kernel
  /// counts them.
  long reads_made() const { return io_count("syscr:"); }
  /// The same for writes.
  long writes_made() const { return io_count("syscw:"); }

  pid_t pid() const { return pid_; }

  /// Ends the input and waits for the exit status; -1 if the program did not exit normally
  /// within a generous while (it is then killed).
  int finish() {
    close(input_);
    input_ = -1;
    return exit_status();
  }

  /// Waits for the exit status with the input still open; -1 as for finish().
  int exit_status() {
    int status = 0;
    for (int i = 0; i < 2000 * testing::time_scale(); ++i) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
  }

 private:
  long io_count(const std::string& name) const {
    std::ifstream io("/proc/" + std::to_string(pid_) + "/io");
    std::string key;
    long value = 0;
    while (io >> key >> value) {
      if (key == name) return value;
    }
    return -1;
  }

  pid_t pid_ = -1;
  int input_ = -1;
  bool exited_ = false;
};

TEST(StandardDescriptors, ClosedOutputAndErrorAreBothReopenedOnDevNull) {
  // Not only the first: a closed standard error would let a file the program opens later
  // take descriptor 2, where any message would then land.
  if (testing::program_is_emulated()) GTEST_SKIP() << "the emulator holds descriptors itself";
  RunningProgram program(/*close_output_and_error=*/true);
  EXPECT_EQ(program.descriptor_target(STDOUT_FILENO, "/dev/null"), "/dev/null");
  EXPECT_EQ(program.descriptor_target(STDERR_FILENO, "/dev/null"), "/dev/null");
  EXPECT_EQ(program.finish(), 0);
}

TEST(StandardDescriptors, TheInputPipeGrowsToOneMebibyteOnceThatMuchIsRead) {
  RunningProgram program(/*close_output_and_error=*/false);
  const int original = program.pipe_size();
  ASSERT_GT(original, 0);
  ASSERT_LT(original, 1 << 20);
  program.feed(std::string((1 << 20) - 1, ' '));
  ASSERT_TRUE(program.wait_until_read());
  EXPECT_EQ(program.pipe_size(), original) << "grown before 1 MiB was read";
  program.feed(" ");
  ASSERT_TRUE(program.wait_until_read());
  EXPECT_EQ(program.pipe_size_once(1 << 20), 1 << 20);
  program.feed("5 3\n");
  EXPECT_EQ(program.finish(), 0);
}

TEST(StandardDescriptors, AnInputPipeLargerThanOneMebibyteIsLeftAsItIs) {
  // Only a process with CAP_SYS_RESOURCE makes a pipe beyond pipe-max-size (1 MiB).
  int probe[2];
  ASSERT_EQ(pipe2(probe, O_CLOEXEC), 0);
  const bool larger = fcntl(probe[1], F_SETPIPE_SZ, 2 << 20) >= 0;
  close(probe[0]);
  close(probe[1]);
  if (!larger) GTEST_SKIP() << "a pipe over 1 MiB needs CAP_SYS_RESOURCE, which this test lacks";
  RunningProgram program(/*close_output_and_error=*/false, /*nonblocking_input=*/false,
                         /*output=*/-1, /*input_pipe_size=*/2 << 20);
  program.feed(std::string(1 << 20, ' '));
  ASSERT_TRUE(program.wait_until_read());
  program.feed(" ");
  ASSERT_TRUE(program.wait_until_read());
  EXPECT_EQ(program.pipe_size(), 2 << 20) << "shrunk";
  program.feed("5 3\n");
  EXPECT_EQ(program.finish(), 0);
}

TEST(StandardDescriptors, AnEmptyNonBlockingInputIsWaitedOnNotAskedAgainAndAgain) {
  if (testing::program_is_emulated()) GTEST_SKIP() << "the emulator makes reads of its own";
  RunningProgram program(/*close_output_and_error=*/false, /*nonblocking_input=*/true);
  program.feed("5");
  ASSERT_TRUE(program.wait_until_read());
  const long before = program.reads_made();
  ASSERT_GE(before, 0);
  // A second with nothing to read: a program that retried at once would read thousands
  // of times; one that waits reads again only when there is something.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_LT(program.reads_made() - before, 10);
  program.feed(" 3\n");
  EXPECT_EQ(program.finish(), 0);
}

TEST(StandardDescriptors, AFullNonBlockingOutputIsWaitedOnNotWrittenAgainAndAgain) {
  if (testing::program_is_emulated()) GTEST_SKIP() << "the emulator makes writes of its own";
  // A pipe of one page, full before the program starts, that the reader empties a second
  // later: the program's first write finds no room.
  int pipe_ends[2];
  ASSERT_EQ(pipe2(pipe_ends, O_CLOEXEC), 0);
  const int page = fcntl(pipe_ends[1], F_SETPIPE_SZ, 4096);
  ASSERT_GT(page, 0);
  ASSERT_TRUE(testing::write_all(pipe_ends[1], std::string(static_cast<std::size_t>(page), 'x')));
  fcntl(pipe_ends[1], F_SETFL, O_NONBLOCK);
  RunningProgram program(/*close_output_and_error=*/false, /*nonblocking_input=*/false,
                         pipe_ends[1]);
  close(pipe_ends[1]);
  program.feed("5 3\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // at its first write
  const long before = program.writes_made();
  ASSERT_GE(before, 0);
  // A second with no room: a program that retried at once would write thousands of times;
  // one that waits writes again only when there is room.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_LT(program.writes_made() - before, 10);
  std::string output;
  char block[4096];
  for (ssize_t count; (count = read(pipe_ends[0], block, sizeof block)) > 0;) {
    output.append(block, static_cast<std::size_t>(count));
  }
  close(pipe_ends[0]);
  EXPECT_EQ(program.finish(), 0);
  EXPECT_EQ(output.size(),
            static_cast<std::size_t>(page) + testing::expected_output("15", "16").size());
}

TEST(StandardDescriptors, AWaitTheSystemRefusesEndsTheReading) {
  // The system refuses the wait itself (ppoll gives EINVAL) once the open-file limit is below
  // the descriptors waited on, as prlimit --nofile=0 makes it on the running program: the
  // reading ends there, as at the end of the input, and the program exits instead of asking
  // again and again.
  if (testing::program_is_emulated()) GTEST_SKIP() << "the emulator holds descriptors itself";
  if (kLeaksCheckedAtExit) {
    // LeakSanitizer's check at the exit needs descriptors of its own, which the limit denies.
    const char* options = std::getenv("ASAN_OPTIONS");
    const std::string more = std::string(options != nullptr ? options : "") + ":detect_leaks=0";
    setenv("ASAN_OPTIONS", more.c_str(), 1);
  }
  RunningProgram program(/*close_output_and_error=*/false, /*nonblocking_input=*/true);
  program.feed("5");
  ASSERT_TRUE(program.wait_until_read());
  const rlimit none{0, 0};
  ASSERT_EQ(prlimit(program.pid(), RLIMIT_NOFILE, &none, nullptr), 0);
  program.feed(" ");  // read, and the next wait is refused
  EXPECT_EQ(program.exit_status(), 0);
}

TEST(StandardDescriptors, ANonBlockingInputThatEndsWhileWaitedOnEndsTheReading) {
  // The end of the input comes after a read that found nothing: it is the end, not one
  // more "nothing yet" to wait on.
  RunningProgram program(/*close_output_and_error=*/false, /*nonblocking_input=*/true);
  program.feed("5");
  ASSERT_TRUE(program.wait_until_read());
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // waiting for more
  EXPECT_EQ(program.finish(), 0);
}

}  // namespace
}  // namespace rectangle
