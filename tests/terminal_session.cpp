#include "terminal_session.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "process_runner.hpp"

extern char** environ;

namespace rectangle::testing {
namespace {

using Clock = std::chrono::steady_clock;

bool read_exactly(int fd, void* data, std::size_t size) {
  char* bytes = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t count = read(fd, bytes, size);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    bytes += count;
    size -= static_cast<std::size_t>(count);
  }
  return true;
}

bool names_the_locale(std::string_view entry) {
  return entry.starts_with("LC_") || entry.starts_with("LANG=") || entry.starts_with("LANGUAGE=") ||
         entry.starts_with("LOCPATH=");
}

std::vector<std::string> program_environment(const TerminalOptions& options) {
  // Entries given first win: the C library takes the first of two with one name.
  std::vector<std::string> entries = options.environment;
  entries.insert(entries.end(), options.locale.begin(), options.locale.end());
  entries.emplace_back("TERM=dumb");
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text = *entry;
    if (!text.starts_with("PRINTF_EXPONENT_DIGITS=") && !names_the_locale(text) &&
        !text.starts_with("TERM=")) {
      entries.emplace_back(text);
    }
  }
  return entries;
}

/// Sets every signal to its default action, glibc's own two (32 and 33) as well: its
/// sigaction refuses them, and a parent started by posix_spawn has them ignored, which the
/// kernel keeps through exec.
void default_every_signal() {
  struct {
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)();
    unsigned long mask;
  } action{SIG_DFL, 0, nullptr, 0};
  for (int signal = 1; signal < NSIG; ++signal) {
    syscall(SYS_rt_sigaction, signal, &action, nullptr, sizeof action.mask);
  }
}

/// The program's side of the fork: its own process group, the terminal as its streams.
[[noreturn]] void exec_program(int slave, int other_slave, int go, const TerminalOptions& options,
                               std::vector<std::string> environment) {
  // In a session of its own, the program is no process group's leader before setsid; the
  // session process leaves its group alone.
  options.own_session ? setsid() : setpgid(0, 0);
  char ready = 0;
  if (read(go, &ready, 1) != 1) _exit(126);  // wait until the terminal is ours
  int input = other_slave >= 0 ? other_slave : slave;
  if (options.piped_input) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) _exit(126);
    write_all(pipe_fds[1], *options.piped_input);
    close(pipe_fds[1]);
    input = pipe_fds[0];
  }
  int output = slave;
  if (options.output_file) {
    output = open(options.output_file->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (output == -1) _exit(126);
  }
  dup2(input, STDIN_FILENO);
  dup2(output, STDOUT_FILENO);
  dup2(slave, STDERR_FILENO);
  // As from a login shell: every signal at its default action and none blocked, whatever
  // the test runner and the harness ignore or block; then what the options ask for.
  default_every_signal();
  for (const int signal : options.ignored_signals) std::signal(signal, SIG_IGN);
  sigset_t blocked;
  sigemptyset(&blocked);
  for (const int signal : options.blocked_signals) sigaddset(&blocked, signal);
  sigprocmask(SIG_SETMASK, &blocked, nullptr);
  const rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> command = options.command;
  if (command.empty()) command.push_back(program_under_test());
  std::vector<char*> argv;
  for (std::string& argument : command) argv.push_back(argument.data());
  argv.push_back(nullptr);
  execve(argv[0], argv.data(), envp.data());
  _exit(127);
}

/// What the session process reports for an orphaned program that has ended: no status
/// waitpid gives (a stop signal of 0).
constexpr int kGoneStatus = 0x007F;

/// The write end of the session process's wake-up pipe, written by its SIGCHLD handler.
int child_changed = -1;

void note_child_change(int) {
  const int saved = errno;
  [[maybe_unused]] const ssize_t written = write(child_changed, "c", 1);
  errno = saved;
}

/// What the harness asks of the session process: two bytes, the command and, for those that
/// send one, a signal.
enum class Command : char {
  continue_in_foreground = 'f',
  continue_in_background = 'b',
  signal_group_and_continue = 'k',  // the signal to the program's group, then SIGCONT
  take_foreground = 't',            // the foreground taken, the program left running
  signal_program = 's',             // the signal to the program alone
};

void send_command(int commands, Command command, int signal = 0) {
  const char bytes[2] = {static_cast<char>(command), static_cast<char>(signal)};
  write_all(commands, {bytes, sizeof bytes});
}

/// A minimal job-control shell: leads the terminal's session, runs the program in the
/// foreground, reports each state change (a stop with the settings the program left), and
/// carries out the harness's commands. When the harness goes (its end of the commands
/// closes), the program is killed if it has not ended. Only this process waits for the
/// program, and it never signals it once it has seen it end: by then its pid may be another
/// process's.
class SessionProcess {
 public:
  SessionProcess(int slave, int other_slave, int events, const TerminalOptions& options)
      : slave_(slave), other_slave_(other_slave), events_(events), options_(options) {}

  [[noreturn]] void run(int commands, std::vector<std::string> environment) {
    lead_the_terminal();
    int go[2];
    if (pipe(go) != 0) _exit(126);
    options_.orphaned ? start_orphan(go, std::move(environment))
                      : start_child(go, std::move(environment));
    close(go[0]);
    if (!options_.own_session) setpgid(program_, program_);
    if (!options_.background && !options_.own_session) tcsetpgrp(slave_, program_);
    write_all(go[1], "g");
    close(go[1]);
    report(program_);
    for (;;) {
      pollfd ready[3] = {{wake_, POLLIN, 0}, {commands, POLLIN, 0}, {gone_, POLLIN, 0}};
      if (poll(ready, gone_ >= 0 ? 3 : 2, -1) < 0) continue;  // EINTR: SIGCHLD came
      if (gone_ >= 0 && ready[2].revents != 0) {
        report(kGoneStatus);
        _exit(0);
      }
      if (ready[0].revents != 0) report_state_changes();
      if (ready[1].revents != 0) carry_out_next(commands);
    }
  }

 private:
  /// The session's leader, with the terminal as its controlling one, ignoring what a shell
  /// ignores, and woken by SIGCHLD through a pipe of its own.
  void lead_the_terminal() {
    setsid();
    ioctl(slave_, TIOCSCTTY, 0);
    tcgetattr(slave_, &shell_settings_);
    for (const int signal : {SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGHUP}) {
      std::signal(signal, SIG_IGN);
    }
    int wake[2];
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) _exit(126);
    wake_ = wake[0];
    child_changed = wake[1];
    struct sigaction on_child = {};
    on_child.sa_handler = note_child_change;
    on_child.sa_flags = SA_RESTART;
    sigaction(SIGCHLD, &on_child, nullptr);
  }

  void start_child(const int go[2], std::vector<std::string> environment) {
    program_ = fork();
    if (program_ == 0) {
      close(go[1]);
      exec_program(slave_, other_slave_, go[0], options_, std::move(environment));
    }
  }

  /// A go-between starts the program and ends: the program's parent is then outside the
  /// session (init, or a subreaper outside it), and its process group orphaned. Its pidfd
  /// (gone_) is readable once it has ended.
  void start_orphan(const int go[2], std::vector<std::string> environment) {
    int handoff[2];
    if (pipe(handoff) != 0) _exit(126);
    const pid_t between = fork();
    if (between == 0) {
      const pid_t child = fork();
      if (child == 0) {
        close(go[1]);
        exec_program(slave_, other_slave_, go[0], options_, std::move(environment));
      }
      write_all(handoff[1], {reinterpret_cast<const char*>(&child), sizeof child});
      _exit(0);
    }
    if (!read_exactly(handoff[0], &program_, sizeof program_)) _exit(126);
    waitpid(between, nullptr, 0);
    gone_ = static_cast<int>(syscall(SYS_pidfd_open, program_, 0));
    // The program makes its group itself before it waits for the go.
    for (int tries = 0; tries < 1000 && getpgid(program_) != program_; ++tries) usleep(1000);
  }

  template <typename Value>
  void report(const Value& value) {
    write_all(events_, {reinterpret_cast<const char*>(&value), sizeof value});
  }

  /// Each change waitpid tells, with the settings a stopped program left; then the shell
  /// takes the terminal back, with its own settings.
  void report_state_changes() {
    char drained[64];
    while (read(wake_, drained, sizeof drained) > 0) {
    }
    int status = 0;
    while (waitpid(program_, &status, WNOHANG | WUNTRACED) == program_) {
      report(status);
      if (!WIFSTOPPED(status)) _exit(0);  // reaped: never signalled again
      termios left{};
      tcgetattr(slave_, &left);
      report(left);
      tcsetpgrp(slave_, getpgrp());
      tcsetattr(slave_, TCSANOW, &shell_settings_);
    }
  }

  void carry_out_next(int commands) {
    char bytes[2] = {};
    if (!read_exactly(commands, bytes, sizeof bytes)) {  // the harness has gone
      signal_program(SIGKILL);
      signal_program(SIGCONT);
      waitpid(program_, nullptr, 0);
      _exit(0);
    }
    const int signal = static_cast<unsigned char>(bytes[1]);
    switch (static_cast<Command>(bytes[0])) {
      case Command::take_foreground:
        tcsetpgrp(slave_, getpgrp());
        return;
      case Command::signal_program:
        signal_program(signal);
        return;
      case Command::continue_in_foreground:
        tcsetpgrp(slave_, program_);
        break;
      case Command::signal_group_and_continue:
        signal_group(signal);
        break;
      case Command::continue_in_background:
        break;
    }
    signal_group(SIGCONT);
  }

  /// The program's pid names it until this process has waited for it (and then ends), or,
  /// for an orphan that init waits for, only as long as the pidfd says it has not ended.
  void signal_program(int signal) const {
    if (gone_ >= 0) {
      syscall(SYS_pidfd_send_signal, gone_, signal, nullptr, 0);
    } else {
      kill(program_, signal);
    }
  }

  /// The program's process group, of which an orphan is the only member.
  void signal_group(int signal) const {
    if (gone_ >= 0) {
      signal_program(signal);
    } else {
      kill(-program_, signal);
    }
  }

  const int slave_;
  const int other_slave_;
  const int events_;
  const TerminalOptions& options_;
  termios shell_settings_{};
  int wake_ = -1;
  pid_t program_ = -1;
  int gone_ = -1;
};

}  // namespace

TerminalSession::TerminalSession(const TerminalOptions& options) {
  // A command for a session process that has gone must fail the test, not end the test
  // program (the program and the session process start with every signal at its default).
  std::signal(SIGPIPE, SIG_IGN);
  winsize size{};
  size.ws_row = 40;
  size.ws_col = 120;
  if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) {
    throw std::runtime_error("openpty");
  }
  initial_ = settings();
  type(options.typed_ahead);
  if (options.other_terminal_input) {
    if (openpty(&other_master_, &other_slave_, nullptr, nullptr, &size) != 0) {
      throw std::runtime_error("openpty");
    }
    write_all(other_master_, *options.other_terminal_input);
  }
  if (options.nonblocking) fcntl(slave_, F_SETFL, fcntl(slave_, F_GETFL) | O_NONBLOCK);
  int events[2];
  int commands[2];
  if (pipe(events) != 0 || pipe(commands) != 0) throw std::runtime_error("pipe");
  std::vector<std::string> environment = program_environment(options);
  session_ = fork();
  if (session_ == 0) {
    close(master_);
    close(events[0]);
    close(commands[1]);
    SessionProcess(slave_, other_slave_, events[1], options)
        .run(commands[0], std::move(environment));
  }
  close(events[1]);
  close(commands[0]);
  events_ = events[0];
  commands_ = commands[1];
  if (!read_exactly(events_, &program_, sizeof program_)) throw std::runtime_error("no program");
}

TerminalSession::~TerminalSession() {
  close(commands_);  // the session process kills the program if it is still there
  waitpid(session_, nullptr, 0);
  close(events_);
  if (master_ != -1) close(master_);
  close(slave_);
  if (other_master_ != -1) close(other_master_);
  if (other_slave_ != -1) close(other_slave_);
}

void TerminalSession::type(std::string_view keys) { write_all(master_, keys); }

void TerminalSession::read_screen(std::chrono::milliseconds wait) {
  pollfd ready{master_, POLLIN, 0};
  char block[4096];
  while (poll(&ready, 1, static_cast<int>(wait.count())) > 0) {
    const ssize_t count = read(master_, block, sizeof block);
    if (count <= 0) return;
    screen_.append(block, static_cast<std::size_t>(count));
    wait = std::chrono::milliseconds(0);
  }
}

bool TerminalSession::wait_for(std::string_view text, int occurrences) {
  const auto deadline = Clock::now() + scaled(std::chrono::seconds(10));
  const auto shown = [&] {
    int found = 0;
    for (std::size_t at = screen_.find(text); at != std::string::npos;
         at = screen_.find(text, at + text.size())) {
      ++found;
    }
    return found >= occurrences;
  };
  std::size_t seen = screen_.size();
  auto quiet_since = Clock::now();
  for (;;) {
    if (shown()) return true;
    // Once the program has ended, nothing more comes: what it wrote before is read, and the
    // wait ends at once instead of at the deadline. (A stop is waited through: the test may
    // have continued the program already.)
    if (program_gone()) {
      read_screen(std::chrono::milliseconds(50));
      return shown();
    }
    if (Clock::now() > deadline) return false;
    read_screen(std::chrono::milliseconds(50));
    // Nor does anything more come while the program waits for what is typed, the screen
    // unchanged: a second of that (scaled), long past any reader's wake-up, ends the wait.
    if (screen_.size() != seen || !waits_for_input()) {
      seen = screen_.size();
      quiet_since = Clock::now();
    } else if (Clock::now() - quiet_since > scaled(std::chrono::seconds(1))) {
      read_screen(std::chrono::milliseconds(50));
      return shown();
    }
  }
}

bool TerminalSession::waits_for_input() const {
  // The system call the program is blocked in, as the kernel shows it to a parent: its
  // number, then its arguments ("running" while it runs). Under an emulator or valgrind the
  // process that reads is the one started.
  std::ifstream file("/proc/" + std::to_string(program_) + "/syscall");
  long number = -1;
  std::string descriptor;
  return file >> number >> descriptor && number == SYS_read && descriptor == "0x0";
}

bool TerminalSession::program_gone() {
  pollfd ready{events_, POLLIN, 0};
  while ((pending_.empty() || pending_.back().kind != JobEvent::Kind::none) &&
         poll(&ready, 1, 0) > 0) {
    pending_.push_back(read_event());
    if (pending_.back().kind == JobEvent::Kind::none) break;  // the session process has gone
  }
  return std::any_of(pending_.begin(), pending_.end(), [](const JobEvent& event) {
    return event.kind == JobEvent::Kind::exited || event.kind == JobEvent::Kind::killed;
  });
}

JobEvent TerminalSession::read_event() {
  int status = 0;
  if (!read_exactly(events_, &status, sizeof status)) return {};
  if (status == kGoneStatus) {
    ended_ = true;
    return {JobEvent::Kind::exited, -1};
  }
  ended_ = !WIFSTOPPED(status);
  if (WIFEXITED(status)) return {JobEvent::Kind::exited, WEXITSTATUS(status)};
  if (WIFSIGNALED(status)) return {JobEvent::Kind::killed, WTERMSIG(status)};
  JobEvent stop{JobEvent::Kind::stopped, WSTOPSIG(status)};
  if (!read_exactly(events_, &stop.settings_at_stop, sizeof stop.settings_at_stop)) return {};
  return stop;
}

JobEvent TerminalSession::next_event(std::chrono::milliseconds wait) {
  if (pending_.empty()) {
    pollfd ready{events_, POLLIN, 0};
    const auto deadline = Clock::now() + scaled(wait);
    for (;;) {
      read_screen(std::chrono::milliseconds(0));
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return {};
      if (poll(&ready, 1, static_cast<int>(std::min<long>(left.count(), 50))) > 0) break;
    }
    pending_.push_back(read_event());
  }
  const JobEvent event = pending_.front();
  pending_.pop_front();
  read_screen(std::chrono::milliseconds(50));
  return event;
}

void TerminalSession::continue_in_foreground() {
  send_command(commands_, Command::continue_in_foreground);
}

void TerminalSession::continue_in_background() {
  send_command(commands_, Command::continue_in_background);
}

void TerminalSession::take_foreground() { send_command(commands_, Command::take_foreground); }

void TerminalSession::hang_up() {
  close(master_);
  master_ = -1;
}

void TerminalSession::kill_job(int signal) {
  send_command(commands_, Command::signal_group_and_continue, signal);
}

void TerminalSession::suspend_output(bool suspended) const {
  tcflow(slave_, suspended ? TCOOFF : TCOON);
}

void TerminalSession::send_signal(int signal) const {
  // By the session process: only it knows whether the program's pid is still the program's.
  if (!ended_) send_command(commands_, Command::signal_program, signal);
}

termios TerminalSession::settings() const {
  termios now{};
  tcgetattr(slave_, &now);
  return now;
}

void TerminalSession::change_settings(const termios& settings) const {
  tcsetattr(slave_, TCSANOW, &settings);
}

int TerminalSession::unread_input() const {
  // In canonical mode the count leaves out a line not yet ended: counted without it.
  const termios now = settings();
  termios raw = now;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON);
  tcsetattr(slave_, TCSANOW, &raw);
  int count = 0;
  ioctl(slave_, FIONREAD, &count);
  tcsetattr(slave_, TCSANOW, &now);
  return count;
}

void PrintTo(JobEvent::Kind kind, std::ostream* out) {
  switch (kind) {
    case JobEvent::Kind::exited:
      *out << "exited";
      return;
    case JobEvent::Kind::killed:
      *out << "killed";
      return;
    case JobEvent::Kind::stopped:
      *out << "stopped";
      return;
    case JobEvent::Kind::none:
      *out << "none (no change)";
      return;
  }
}

int TerminalSession::status_flags() const { return fcntl(slave_, F_GETFL); }

bool same_settings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

}  // namespace rectangle::testing
