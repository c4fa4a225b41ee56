#include "process_runner.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string_view>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace rectangle::testing {
namespace {

using Clock = std::chrono::steady_clock;

/// The tests' environment with `added` in place of the entries of the same names, and
/// without PRINTF_EXPONENT_DIGITS unless it is added.
std::vector<std::string> child_environment(const std::vector<std::string>& added) {
  std::vector<std::string> entries = added;
  const auto replaced = [&added](std::string_view entry) {
    if (entry.starts_with("PRINTF_EXPONENT_DIGITS=")) return true;
    return std::any_of(added.begin(), added.end(), [entry](std::string_view given) {
      return entry.substr(0, entry.find('=') + 1) == given.substr(0, given.find('=') + 1);
    });
  };
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!replaced(*entry)) entries.emplace_back(*entry);
  }
  return entries;
}

/// Pointers to the strings, ended by a null pointer, as exec takes them.
std::vector<char*> null_terminated(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& text : strings) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

/// Fills a non-blocking pipe until it takes no more; returns how many bytes it holds.
std::size_t fill_pipe(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  std::size_t filled = 0;
  while (write_all(fd, "#")) ++filled;
  return filled;
}

/// The two pipes between the tests and the program; an end that is closed is -1.
struct Pipes {
  int to_child[2] = {-1, -1};
  int from_child[2] = {-1, -1};
};

Pipes open_pipes() {
  Pipes pipes;
  if (pipe2(pipes.to_child, O_CLOEXEC) != 0 || pipe2(pipes.from_child, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe");
  }
  return pipes;
}

/// Connects the program's standard streams as `streams` says.
void connect_streams(posix_spawn_file_actions_t& actions, const Streams& streams, Pipes& pipes) {
  switch (streams.input) {
    case Streams::Input::pipe:
      posix_spawn_file_actions_adddup2(&actions, pipes.to_child[0], STDIN_FILENO);
      break;
    case Streams::Input::closed:
      posix_spawn_file_actions_addclose(&actions, STDIN_FILENO);
      break;
    case Streams::Input::directory:
      posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/", O_RDONLY | O_DIRECTORY, 0);
      break;
  }
  switch (streams.output) {
    case Streams::Output::pipe:
    case Streams::Output::full_nonblocking_pipe:  // filled just before the start
      posix_spawn_file_actions_adddup2(&actions, pipes.from_child[1], STDOUT_FILENO);
      break;
    case Streams::Output::closed:
      posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
      break;
    case Streams::Output::full_disk:
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/full", O_WRONLY, 0);
      break;
    case Streams::Output::reader_gone:
      close(pipes.from_child[0]);  // before the start: no one will ever read
      pipes.from_child[0] = -1;
      posix_spawn_file_actions_adddup2(&actions, pipes.from_child[1], STDOUT_FILENO);
      break;
  }
  if (streams.close_error) posix_spawn_file_actions_addclose(&actions, STDERR_FILENO);
}

/// Starts the program with its streams connected, in a process group of its own, with
/// every signal at its default action (not the ignored SIGPIPE of the tests, nor whatever
/// ctest or make ignore) and none blocked.
pid_t start_program(std::vector<std::string> command, std::vector<std::string> environment,
                    const Streams& streams, Pipes& pipes) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  connect_streams(actions, streams, pipes);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t every_signal;
  sigfillset(&every_signal);
  posix_spawnattr_setsigdefault(&attributes, &every_signal);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

  const std::vector<char*> argv = null_terminated(command);
  const std::vector<char*> envp = null_terminated(environment);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(pipes.to_child[0]);
  close(pipes.from_child[1]);
  if (spawned != 0) throw std::runtime_error("cannot start " + command.front());
  return pid;
}

/// Writes `input` to `fd` and closes it, on a thread of its own, so a program that does not
/// read cannot hold the test up.
std::thread feed_input(int fd, const std::string& input) {
  return std::thread([fd, &input] {
    write_all(fd, input);
    close(fd);
  });
}

long milliseconds_left(Clock::time_point deadline) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
}

/// Everything read from `fd` until its writers have gone or the deadline has passed.
std::string collect_output(int fd, Clock::time_point deadline) {
  std::string output;
  char block[65536];
  pollfd ready{fd, POLLIN, 0};
  while (milliseconds_left(deadline) > 0) {
    if (poll(&ready, 1, static_cast<int>(milliseconds_left(deadline))) <= 0) continue;
    const ssize_t count = read(fd, block, sizeof block);
    if (count <= 0) break;
    output.append(block, static_cast<std::size_t>(count));
  }
  return output;
}

/// Waits for the program to end, killing it at the deadline, and notes how it ended.
void wait_for_end(pid_t pid, Clock::time_point deadline, ProgramRun& run) {
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (milliseconds_left(deadline) <= 0) {
      run.timed_out = true;
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
}

}  // namespace

std::string program_under_test() {
  const char* chosen = std::getenv("RECTANGLE_TEST_PROGRAM");
  return chosen != nullptr && *chosen != '\0' ? chosen : RECTANGLE_PROGRAM;
}

std::filesystem::path empty_folder_of_this_process(const std::string& path) {
  const std::filesystem::path folder = path + "-" + std::to_string(getpid());
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

std::vector<std::string> preloading(const std::filesystem::path& path) {
  return {"LD_PRELOAD=" + path.filename().string(),
          "LD_LIBRARY_PATH=" + path.parent_path().string()};
}

bool program_is_emulated() { return std::getenv("RECTANGLE_TEST_EMULATED") != nullptr; }

bool signal_reaches_the_program(int signal) {
  const char* probe = std::getenv("RECTANGLE_TEST_SIGNAL_PROBE");
  if (probe == nullptr || *probe == '\0') return true;
  static std::map<int, bool> known;  // the emulator does not change within a test process
  if (const auto found = known.find(signal); found != known.end()) return found->second;
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("no pipe for the signal probe");
  const std::string number = std::to_string(signal);
  const pid_t pid = fork();
  if (pid == 0) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    dup2(ready[1], STDOUT_FILENO);
    execl(probe, probe, number.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(ready[1]);
  char said = 0;
  ssize_t count;
  do {
    count = read(ready[0], &said, 1);
  } while (count < 0 && errno == EINTR);
  close(ready[0]);
  if (count == 1) kill(pid, signal);  // its own child, not yet waited for: the pid is its
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (count != 1) throw std::runtime_error(std::string("the signal probe ") + probe + " failed");
  return known[signal] = WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

const MountNamespace& mount_namespace() {
  static const MountNamespace found = [] {
    MountNamespace result;
#ifdef RECTANGLE_UNSHARE
    // The probe mounts a tmpfs over /dev, as a test does (and the others bind folders),
    // in the namespace it is given; what unshare or mount says is the refusal's text.
    std::vector<std::vector<std::string>> ways;
    if (geteuid() == 0) ways.push_back({RECTANGLE_UNSHARE, "--mount"});
    ways.push_back({RECTANGLE_UNSHARE, "--map-root-user", "--mount"});
    for (const auto& way : ways) {
      std::vector<std::string> probe = {"/bin/sh", "-c", "exec \"$@\" 2>&1", "sh"};
      probe.insert(probe.end(), way.begin(), way.end());
      probe.insert(probe.end(), {"/bin/sh", "-c", "mount -t tmpfs none /dev"});
      const ProgramRun run = run_command(probe, "", {"LC_ALL=C"}, 20);
      if (run.exit_status == 0) {
        result.command = way;
        result.refusal.clear();
        break;
      }
      std::string said = run.output.substr(0, run.output.find('\n'));
      if (said.starts_with("unshare: ")) said.erase(0, 9);
      if (run.timed_out) said = "no end in 20 s";
      if (said.empty()) said = "exit status " + std::to_string(run.exit_status);
      std::string how = "unshare";
      for (std::size_t word = 1; word < way.size(); ++word) how += " " + way[word];
      result.refusal += (result.refusal.empty() ? "" : "; ") + how + ": " + said;
    }
    if (!result.command.empty()) return result;
    result.refusal = "no mount namespace here (" + result.refusal + ")";
#else
    result.refusal = "no mount namespace: the tests were built without unshare";
#endif
    return result;
  }();
  return found;
}

int time_scale() {
  const char* given = std::getenv("RECTANGLE_TEST_TIME_SCALE");
  const int scale = given != nullptr ? std::atoi(given) : 0;
  if (scale > 0) return scale;
  return program_is_emulated() ? 10 : 1;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t count = write(fd, bytes.data(), bytes.size());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
  return true;
}

ProgramRun run_command(const std::vector<std::string>& command, const std::string& input,
                       const std::vector<std::string>& environment, int timeout_seconds,
                       Streams streams) {
  // The writer may meet a reader that has gone; that must not end the test process.
  std::signal(SIGPIPE, SIG_IGN);
  Pipes pipes = open_pipes();
  const std::size_t filler =
      streams.output == Streams::Output::full_nonblocking_pipe ? fill_pipe(pipes.from_child[1]) : 0;
  const bool under_valgrind = std::filesystem::path(command.front()).filename() == "valgrind";
  const auto deadline =
      Clock::now() + scaled(std::chrono::seconds(timeout_seconds)) * (under_valgrind ? 10 : 1);
  const pid_t pid = start_program(command, child_environment(environment), streams, pipes);
  std::thread writer = feed_input(pipes.to_child[1], input);

  ProgramRun run;
  if (filler > 0) std::this_thread::sleep_for(std::chrono::seconds(1));
  if (pipes.from_child[0] != -1) {
    if (streams.output == Streams::Output::pipe || filler > 0) {
      run.output = collect_output(pipes.from_child[0], deadline);
    }
    close(pipes.from_child[0]);
  }
  wait_for_end(pid, deadline, run);
  writer.join();
  run.output.erase(0, std::min(filler, run.output.size()));
  return run;
}

ProgramRun run_tool(const std::vector<std::string>& command) {
  return run_command(command, "", kToolLocale);
}

}  // namespace rectangle::testing
