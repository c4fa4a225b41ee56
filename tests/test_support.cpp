/*
 * Feeds strings to input buffers, converts text between encodings, compares texts, and runs
 * programs on pipes to record what they print and how they end. same_text compares raw bytes and
 * calls readable_text only to word a failure. run_command takes its environment from
 * child_environment, writes the input on a second thread while it reads the output, then collects
 * the exit status. It also leaves SIGPIPE ignored for the whole test process.
 */
#include "test_support.hpp"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <iconv.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves the declaration of environ to the program.
extern char** environ;

namespace rectangle {

// GoogleTest finds PrintTo by argument-dependent lookup, so an overload has to be in the namespace
// of its enum.
void PrintTo(ExponentWidth width, std::ostream* out) {
  *out << (width == ExponentWidth::two ? "ExponentWidth::two" : "ExponentWidth::three");
}

void PrintTo(ScanStatus status, std::ostream* out) {
  // Each named case returns, so only a value outside these four reaches the line after the switch
  // and prints as a number.
  switch (status) {
    case ScanStatus::number:
      *out << "ScanStatus::number";
      return;
    case ScanStatus::no_digits:
      *out << "ScanStatus::no_digits";
      return;
    case ScanStatus::missing_exponent_digits:
      *out << "ScanStatus::missing_exponent_digits";
      return;
    case ScanStatus::no_input:
      *out << "ScanStatus::no_input";
      return;
  }
  *out << "ScanStatus(" << static_cast<int>(status) << ")";
}

}  // namespace rectangle

namespace rectangle::testing {

StringSource::StringSource(std::string text, std::size_t chunk)
    : text_(std::move(text)), chunk_(chunk) {}

std::size_t StringSource::read(char* destination, std::size_t capacity) {
  ++reads_;
  // The smallest limit wins: 5 bytes of text with chunk 2 and a large capacity come out as 2, 2, 1
  // and then 0, and the empty read counts in reads_ too.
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

std::string cp1251_from_utf8(std::string_view utf8) {
  std::string bytes;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    if (lead < 0x80) {
      bytes.push_back(static_cast<char>(lead));
      continue;
    }
    // Only leads of two-byte sequences (110xxxxx) pass; one at the very end is refused here,
    // because the next line would read past it.
    if ((lead & 0xE0) != 0xC0 || i + 1 == utf8.size()) throw std::invalid_argument("not Russian");
    // Five bits of the lead and six of the next byte: D0 96 gives 0x10 << 6 | 0x16 = 0x416, which
    // becomes 0xC6 below. The ++i consumes the second byte, so the loop resumes at the next
    // character.
    const unsigned code = ((lead & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3Fu);
    if (code >= 0x410 && code <= 0x44F) {
      bytes.push_back(static_cast<char>(code - 0x410 + 0xC0));
    } else if (code == 0x401 || code == 0x451) {
      // These two letters lie outside the run 0x410 to 0x44F, and Windows-1251 also keeps them
      // apart from it, so the offset above does not fit them.
      bytes.push_back(code == 0x401 ? '\xA8' : '\xB8');
    } else {
      throw std::invalid_argument("not a Russian letter");
    }
  }
  return bytes;
}

std::string encoded_from_utf8(const char* codeset, std::string_view utf8) {
  const iconv_t converter = iconv_open(codeset, "UTF-8");
  if (converter == reinterpret_cast<iconv_t>(-1)) throw std::invalid_argument(codeset);
  // Room for four bytes per input byte; a conversion that needed more would fail with E2BIG and
  // end in the throw below.
  std::string encoded(utf8.size() * 4, '\0');
  char* in = const_cast<char*>(utf8.data());
  std::size_t in_left = utf8.size();
  char* out = encoded.data();
  std::size_t out_left = encoded.size();
  const std::size_t result = iconv(converter, &in, &in_left, &out, &out_left);
  // Closed before the result is checked, so that the throw does not leak the converter.
  iconv_close(converter);
  if (result == static_cast<std::size_t>(-1)) throw std::invalid_argument(codeset);
  // iconv has lowered out_left by what it wrote: 3 input bytes give 12 bytes of room, and if 10
  // are left the result is 2 bytes long.
  encoded.resize(encoded.size() - out_left);
  return encoded;
}

std::string readable_text(std::string_view bytes, const char* codeset) {
  const iconv_t converter = iconv_open("UTF-8", codeset);
  if (converter == reinterpret_cast<iconv_t>(-1)) throw std::invalid_argument(codeset);
  std::string text;
  char utf8[8];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char byte = bytes[i];
    if (byte == '\r' || byte == '\t') {
      text += byte == '\r' ? "\\r" : "\\t";
      continue;
    }
    // One byte at a time: every text here is in a single-byte encoding or in UTF-8, whose
    // characters iconv takes once their last byte has come.
    std::size_t end = i + 1;
    char* out = utf8;
    std::size_t out_left = sizeof utf8;
    char* in = const_cast<char*>(bytes.data() + i);
    std::size_t in_left = 1;
    std::size_t result = iconv(converter, &in, &in_left, &out, &out_left);
    // EINVAL means the bytes so far are an incomplete character, so the same start is tried again
    // with one byte more. In UTF-8, D0 alone fails this way and D0 96 converts. Any other error,
    // or the end of the text, stops the growth.
    while (result == static_cast<std::size_t>(-1) && errno == EINVAL && end < bytes.size()) {
      in = const_cast<char*>(bytes.data() + i);
      in_left = ++end - i;
      result = iconv(converter, &in, &in_left, &out, &out_left);
    }
    if (result == static_cast<std::size_t>(-1)) {
      // Null arguments return the converter to its initial state. Only the byte at i is escaped,
      // even if more were tried; the loop then starts afresh at the byte after it.
      iconv(converter, nullptr, nullptr, nullptr, nullptr);
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(byte));
      text += escaped;
      continue;
    }
    text.append(utf8, static_cast<std::size_t>(out - utf8));
    // The loop's own ++i then lands on end, the first byte not yet converted.
    i = end - 1;
  }
  iconv_close(converter);
  return text;
}

::testing::AssertionResult same_text(std::string_view expected, std::string_view actual,
                                     const char* codeset) {
  if (expected == actual) return ::testing::AssertionSuccess();
  // Stops at the end of the shorter text, so if one is a prefix of the other, the position is the
  // shorter length.
  const auto [at, unused] =
      std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end());
  const std::size_t position = static_cast<std::size_t>(at - expected.begin());
  const std::string_view before = expected.substr(0, position);
  const std::size_t line_start = before.rfind('\n') + 1;  // 0 on the first line
  const auto context = [&](std::string_view text) {
    if (line_start > text.size()) return std::string();
    // Shows the line from its start to 24 bytes past the start of the difference.
    return readable_text(text.substr(line_start, position - line_start + 24), codeset);
  };
  return ::testing::AssertionFailure()
         << "the texts differ first at byte " << position << " (line "
         << std::count(before.begin(), before.end(), '\n') + 1 << ", byte "
         << position - line_start + 1 << " of the line); there, expected\n  " << context(expected)
         << "\nbut got\n  " << context(actual) << "\nexpected in full (" << expected.size()
         << " bytes):\n"
         << readable_text(expected, codeset) << "\ngot in full (" << actual.size() << " bytes):\n"
         << readable_text(actual, codeset);
}

std::uint32_t bits_of(float value) { return std::bit_cast<std::uint32_t>(value); }

namespace {

std::vector<std::string> child_environment(const std::vector<std::string>& added) {
  // The given entries go in unfiltered, so a PRINTF_EXPONENT_DIGITS among them survives although
  // the inherited one is dropped.
  std::vector<std::string> entries = added;
  const auto replaced = [&added](std::string_view entry) {
    if (entry.starts_with("PRINTF_EXPONENT_DIGITS=")) return true;
    return std::any_of(added.begin(), added.end(), [entry](std::string_view given) {
      // The names are compared with their "=", so that A= does not replace AB=.
      return entry.substr(0, entry.find('=') + 1) == given.substr(0, given.find('=') + 1);
    });
  };
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!replaced(*entry)) entries.emplace_back(*entry);
  }
  return entries;
}

/// Fills a non-blocking pipe until it takes no more; returns how many bytes it holds.
std::size_t fill_pipe(int fd) {
  // The flag belongs to the open pipe end, not to the descriptor, so the program's duplicate of it
  // is non-blocking too.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  const std::string block(4096, '#');
  std::size_t filled = 0;
  for (;;) {
    const ssize_t count = write(fd, block.data(), block.size());
    if (count <= 0) return filled;
    filled += static_cast<std::size_t>(count);
  }
}

}  // namespace

// Sets up descriptors, environment and signals, starts the program, then reads, waits and joins
// the writer in that order. `command` must not be empty: its first element is the path, used
// without a PATH search. Throws if the pipes or the program cannot be made.
ProgramRun run_command(const std::vector<std::string>& command, const std::string& input,
                       const std::vector<std::string>& environment, int timeout_seconds,
                       Streams streams) {
  // The writer may meet a reader that has gone; that must not end the test process.
  std::signal(SIGPIPE, SIG_IGN);
  int to_child[2];
  int from_child[2];
  // Close-on-exec keeps the pipe ends themselves out of the program; the dup2 copies lack the flag
  // and stay open. If the program inherited the write end of its own input, it would never see end
  // of file.
  if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  switch (streams.input) {
    case Streams::Input::pipe:
      posix_spawn_file_actions_adddup2(&actions, to_child[0], STDIN_FILENO);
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
    case Streams::Output::full_nonblocking_pipe:  // filled below, just before the start
      posix_spawn_file_actions_adddup2(&actions, from_child[1], STDOUT_FILENO);
      break;
    case Streams::Output::closed:
      posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
      break;
    case Streams::Output::full_disk:
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/full", O_WRONLY, 0);
      break;
    case Streams::Output::reader_gone:
      close(from_child[0]);  // before the start: no one will ever read
      from_child[0] = -1;
      posix_spawn_file_actions_adddup2(&actions, from_child[1], STDOUT_FILENO);
      break;
  }
  if (streams.close_error) posix_spawn_file_actions_addclose(&actions, STDERR_FILENO);

  std::vector<std::string> entries = child_environment(environment);
  std::vector<char*> envp;
  // envp and argv hold pointers into these strings, so the vectors must stay unchanged until the
  // spawn.
  for (std::string& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> arguments = command;
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  // The program starts with default signal actions, not the ignored SIGPIPE of the tests.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  // The signal set takes effect only with this flag; an ignored signal otherwise stays ignored
  // across exec.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

  // Stays 0 for the other outputs, so a positive value below also marks this mode.
  const std::size_t filler =
      streams.output == Streams::Output::full_nonblocking_pipe ? fill_pipe(from_child[1]) : 0;
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // The parent must drop its copies: with from_child[1] open the read loop would never see end of
  // file, and with to_child[0] open the writer would not fail once the program is gone.
  close(to_child[0]);
  close(from_child[1]);
  if (spawned != 0) throw std::runtime_error("cannot start " + command.front());

  // A thread of its own, because writing all the input before reading could deadlock with both
  // pipes full. Closing the descriptor is the program's end of file. `input` is held by reference,
  // which the join below keeps valid.
  std::thread writer([fd = to_child[1], &input] {
    std::string_view rest = input;
    while (!rest.empty()) {
      const ssize_t count = write(fd, rest.data(), rest.size());
      if (count <= 0) break;
      rest.remove_prefix(static_cast<std::size_t>(count));
    }
    close(fd);
  });

  ProgramRun run;
  using Clock = std::chrono::steady_clock;
  // One deadline covers the pause, the reading and the wait for exit.
  const auto deadline = Clock::now() + std::chrono::seconds(timeout_seconds);
  const auto left = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  };
  // Leaves the program time to meet the full pipe before anything is drained.
  if (filler > 0) std::this_thread::sleep_for(std::chrono::seconds(1));
  if (from_child[0] != -1 && (streams.output == Streams::Output::pipe || filler > 0)) {
    char block[65536];
    pollfd ready{from_child[0], POLLIN, 0};
    while (left() > 0) {
      if (poll(&ready, 1, static_cast<int>(left())) <= 0) continue;
      const ssize_t count = read(from_child[0], block, sizeof block);
      // Zero means that no write end is open any more, usually because the program has ended.
      if (count <= 0) break;
      run.output.append(block, static_cast<std::size_t>(count));
    }
  }
  if (from_child[0] != -1) close(from_child[0]);
  int status = 0;
  // Polls instead of blocking, since a program may close its output and run on; the deadline still
  // applies. After a kill, the blocking waitpid reaps it, and the result has signal SIGKILL and
  // exit_status -1.
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (left() <= 0) {
      run.timed_out = true;
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Joined after the program is reaped: its read end is closed by then, so a write still blocked
  // fails with EPIPE and the thread ends.
  writer.join();
  // The filler entered the pipe first, so it leads the output: 65536 bytes of it and 3 from the
  // program leave just those 3.
  run.output.erase(0, std::min(filler, run.output.size()));
  if (WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  return run;
}

}  // namespace rectangle::testing
