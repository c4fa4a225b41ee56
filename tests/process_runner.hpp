// Running a program as the tests see it from outside: its input on a pipe, its output
// collected from one (or its streams closed, full or abandoned), its exit status or the
// signal that ended it.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace rectangle::testing {

/// The program the end-to-end tests run: the built one, or the one RECTANGLE_TEST_PROGRAM
/// names (the 64-bit ARM program under qemu, or the program on another C library's loader).
std::string program_under_test();

/// Whether that program runs under an emulator or another loader, which a preloaded library
/// of this machine's reaches instead (RECTANGLE_TEST_EMULATED is set).
bool program_is_emulated();

/// Whether a signal sent from outside to the program under test reaches it: false only where
/// it runs under an emulator that keeps that signal for itself (as qemu-user 10 does with
/// SIGABRT), which the probe that RECTANGLE_TEST_SIGNAL_PROBE names shows by ending by it.
bool signal_reaches_the_program(int signal);

/// How a command gets a mount namespace of its own on this machine, by the least privileged
/// way the kernel allows: as root a plain one (`unshare --mount`), else one inside a user
/// namespace (`unshare --map-root-user --mount`), each tried once per test process with a
/// mount in it. `command` is the words to put before the command, empty where neither is
/// allowed; `refusal` then says in one line what the kernel refused, and why.
struct MountNamespace {
  std::vector<std::string> command;
  std::string refusal;
};
const MountNamespace& mount_namespace();

/// How many times longer than natively the tests give the program: 10 under an emulator,
/// RECTANGLE_TEST_TIME_SCALE where that is set (a very slow machine), else 1.
int time_scale();

/// A deadline for the program under test, `native` being ample on this machine's own CPU.
template <class Duration>
Duration scaled(Duration native) {
  return native * time_scale();
}

/// The environment entries that preload the library at `path` into a program: its name in
/// LD_PRELOAD and its folder in LD_LIBRARY_PATH, since the loader splits LD_PRELOAD at spaces.
std::vector<std::string> preloading(const std::filesystem::path& path);

/// Writes all of `bytes` to `fd`, through interruptions; false when a write fails or takes
/// no byte at all (a 0-byte write is an end, never progress).
bool write_all(int fd, std::string_view bytes);

/// `path` with this test process's id appended, made afresh as an empty folder: a folder of
/// its own, since CTest runs test processes in parallel.
std::filesystem::path empty_folder_of_this_process(const std::string& path);

/// What a run of a program gave.
struct ProgramRun {
  std::string output;
  /// Exit status; -1 if it did not exit normally.
  int exit_status = -1;
  /// The signal that ended it, or 0.
  int signal = 0;
  bool timed_out = false;
};

/// What a program's standard streams are connected to.
struct Streams {
  enum class Input {
    pipe,       ///< a pipe carrying the input text
    closed,     ///< no descriptor 0 at all
    directory,  ///< a directory, which cannot be read
  } input = Input::pipe;
  enum class Output {
    pipe,         ///< a pipe whose bytes make ProgramRun::output
    closed,       ///< no descriptor 1 at all
    full_disk,    ///< /dev/full: every write fails for want of space
    reader_gone,  ///< a pipe whose reader closed before the program started
    /// a non-blocking pipe, already full when the program starts, drained a second later
    full_nonblocking_pipe,
  } output = Output::pipe;
  /// No descriptor 2 either.
  bool close_error = false;
};

/// Runs `command` (the program's path, then its arguments) with `input` on a pipe as
/// standard input, standard output on a pipe (or as `streams` says), and the environment
/// of the tests with `environment` ("NAME=value" entries) taking the place of the entries
/// with the same names; PRINTF_EXPONENT_DIGITS is removed unless given. The program starts
/// as from a login shell: every signal at its default action, none blocked, in a process
/// group of its own (so a stop it sends its group stops only itself). Kills it after
/// `timeout_seconds`, scaled; ten times that for a command run under valgrind.
ProgramRun run_command(const std::vector<std::string>& command, const std::string& input,
                       const std::vector<std::string>& environment = {}, int timeout_seconds = 60,
                       Streams streams = {});

/// The environment entries under which the tests read a tool's words: the C locale's, whatever
/// locale the tests run in (LANGUAGE would translate them even then).
inline const std::vector<std::string> kToolLocale = {"LC_ALL=C.UTF-8", "LANGUAGE="};

/// Runs a tool whose output a test reads (readelf, dpkg-deb, ...): `command` with no input,
/// in kToolLocale.
ProgramRun run_tool(const std::vector<std::string>& command);

}  // namespace rectangle::testing
