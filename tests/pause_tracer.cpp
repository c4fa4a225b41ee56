// Runs a program under ptrace and stops it at one moment of its pause that no timing can
// reach, to act there as a competitor at the terminal would:
//
//   pause_tracer take-key PROGRAM [ARGUMENT...]
//     when the wait for the key (a ppoll for input after key mode is set) says a byte is
//     there, takes every byte itself before the program reads, as another reader of the
//     terminal would; once the program waits again, writes "<key taken>" to standard error.
//   pause_tracer late-keys COUNT PROGRAM [ARGUMENT...]
//     when the wait for the rest of the key (the poll after the key's read) ends without
//     input, writes "<type now>" to standard error and holds the program there until COUNT
//     bytes are waiting at the terminal, as keys typed in that moment would be.
//
// Its standard input is the program's, the terminal; standard error goes to it too. It
// exits with the program's status, or ends by the signal that ended it; 125 if the
// tracing itself fails.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "pause_tracer: %s: %s\n", what, std::strerror(errno));
  std::exit(125);
}

void say(std::string_view text) {
  if (write(STDERR_FILENO, text.data(), text.size()) < 0) fail("write");
}

/// What the program's system call was at its entry: its number, and for a wait on one
/// descriptor, that descriptor and the events it waits for.
struct Call {
  std::uint64_t number = 0;
  std::uint64_t arguments[6] = {};
  pollfd first{-1, 0, 0};
};

bool is_poll(std::uint64_t number) {
#ifdef SYS_poll
  if (number == SYS_poll) return true;
#endif
  return number == SYS_ppoll;
}

Call entered(pid_t child, const __ptrace_syscall_info& info) {
  Call call;
  call.number = info.entry.nr;
  std::memcpy(call.arguments, info.entry.args, sizeof call.arguments);
  if (is_poll(call.number) && call.arguments[1] >= 1) {
    errno = 0;
    const long word = ptrace(PTRACE_PEEKDATA, child, call.arguments[0], nullptr);
    if (errno == 0) std::memcpy(&call.first, &word, sizeof call.first);
  }
  return call;
}

bool waits_for_input(const Call& call) {
  return is_poll(call.number) && call.first.fd == STDIN_FILENO && (call.first.events & POLLIN);
}

int waiting_bytes() {
  int count = 0;
  if (ioctl(STDIN_FILENO, FIONREAD, &count) != 0) fail("FIONREAD");
  return count;
}

/// Where the program stands in its pause, from the calls it has made: after_key once the key
/// is read (late-keys) or taken by the tracer (take-key).
enum class Stage { before_key_mode, key_mode, after_key, done };

/// What the tracer does, and how far the program has come.
struct Tracing {
  bool take_key = false;  // else late-keys
  int late_count = 0;     // late-keys: the bytes to wait for at the terminal
  Stage stage = Stage::before_key_mode;
  Call call;  // the call the program is in
};

/// The program started under ptrace, stopped once it is in.
pid_t start_traced(char** command) {
  const pid_t child = fork();
  if (child == -1) fail("fork");
  if (child == 0) {
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) fail("PTRACE_TRACEME");
    execv(command[0], command);  // stops with SIGTRAP once it is in
    fail("execv");
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) fail("the first stop");
  if (ptrace(PTRACE_SETOPTIONS, child, nullptr,
             PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL | PTRACE_O_TRACEEXEC) != 0) {
    fail("PTRACE_SETOPTIONS");
  }
  return child;
}

/// At a call's entry: take-key's moment has passed once the program waits again.
void on_entry(Tracing& tracing, pid_t child, const __ptrace_syscall_info& info) {
  tracing.call = entered(child, info);
  if (tracing.take_key && tracing.stage == Stage::after_key && waits_for_input(tracing.call)) {
    say("<key taken>");  // the program waits again: whatever it wrote before is shown
    tracing.stage = Stage::done;
  }
}

/// At a call's return, with its result: key mode marked by its flush, then the moment of
/// each mode, acted on.
void on_exit(Tracing& tracing, std::int64_t result) {
  const Call& call = tracing.call;
  Stage& stage = tracing.stage;
  if (stage == Stage::before_key_mode) {
    // Key mode is set, then what was typed before is dropped: the flush marks it.
    if (call.number == SYS_ioctl && call.arguments[0] == STDIN_FILENO &&
        call.arguments[1] == TCFLSH) {
      stage = Stage::key_mode;
    }
  } else if (stage == Stage::key_mode && tracing.take_key) {
    if (waits_for_input(call) && result > 0) {
      char bytes[256];
      pollfd input{STDIN_FILENO, POLLIN, 0};
      while (poll(&input, 1, 0) > 0 && read(STDIN_FILENO, bytes, sizeof bytes) > 0) {
      }
      stage = Stage::after_key;
    }
  } else if (stage == Stage::key_mode) {
    if (call.number == SYS_read && call.arguments[0] == STDIN_FILENO && result > 0) {
      stage = Stage::after_key;
    }
  } else if (stage == Stage::after_key && !tracing.take_key) {
    if (waits_for_input(call) && result == 0) {
      say("<type now>");
      while (waiting_bytes() < tracing.late_count) usleep(1000);
      stage = Stage::done;
    }
  }
}

/// Follows the program from call to call until its moment has passed (then it runs on
/// untraced, so that LeakSanitizer's own ptrace at its exit still works: -1), or until it
/// ends (its wait status).
int trace_to_the_moment(pid_t child, Tracing& tracing) {
  int deliver = 0;
  for (;;) {
    const long request = tracing.stage == Stage::done ? PTRACE_DETACH : PTRACE_SYSCALL;
    if (ptrace(static_cast<__ptrace_request>(request), child, nullptr, deliver) != 0) {
      fail("PTRACE_SYSCALL");
    }
    deliver = 0;
    if (tracing.stage == Stage::done) return -1;
    int status = 0;
    if (waitpid(child, &status, 0) != child) fail("waitpid");
    if (WIFEXITED(status) || WIFSIGNALED(status)) return status;
    if (!WIFSTOPPED(status)) continue;
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      // A signal for the program (an exec's own SIGTRAP aside): given to it as it came.
      if (WSTOPSIG(status) != SIGTRAP) deliver = WSTOPSIG(status);
      continue;
    }
    __ptrace_syscall_info info{};
    if (ptrace(PTRACE_GET_SYSCALL_INFO, child, sizeof info, &info) <= 0) {
      fail("PTRACE_GET_SYSCALL_INFO");
    }
    if (info.op == PTRACE_SYSCALL_INFO_ENTRY) on_entry(tracing, child, info);
    if (info.op == PTRACE_SYSCALL_INFO_EXIT) on_exit(tracing, info.exit.rval);
  }
}

/// Ends as the program did, with its status or by its signal, once it has ended (`status`,
/// if it ended while traced, else -1).
int end_as_the_program(pid_t child, int status) {
  while (status == -1 || (!WIFEXITED(status) && !WIFSIGNALED(status))) {
    if (waitpid(child, &status, 0) != child) return 125;
  }
  if (WIFSIGNALED(status)) {
    signal(WTERMSIG(status), SIG_DFL);
    raise(WTERMSIG(status));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 125;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  Tracing tracing;
  tracing.take_key = mode == "take-key";
  const bool late_keys = mode == "late-keys";
  const int first_argument = late_keys ? 3 : 2;
  if ((!tracing.take_key && !late_keys) || argc <= first_argument) {
    std::fprintf(stderr,
                 "usage: pause_tracer take-key PROGRAM [ARGUMENT...]\n"
                 "       pause_tracer late-keys COUNT PROGRAM [ARGUMENT...]\n");
    return 125;
  }
  if (late_keys) tracing.late_count = std::atoi(argv[2]);
  const pid_t child = start_traced(argv + first_argument);
  return end_as_the_program(child, trace_to_the_moment(child, tracing));
}
