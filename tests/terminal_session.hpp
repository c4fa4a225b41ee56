// The built program at a pseudo-terminal, started the way a job-control shell starts it: in
// a process group of its own in the terminal's foreground (or in the background), so
// Ctrl-C, Ctrl-Z and a continue behave as at a real terminal. Like bash, the harness puts
// the terminal's settings back as they were before the program whenever the program stops.
#pragma once

#include <chrono>
#include <deque>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>
#include <termios.h>

namespace rectangle::testing {

/// How the program is started at the terminal.
struct TerminalOptions {
  /// The program's path and arguments; empty for the built program.
  std::vector<std::string> command = {};
  /// Extra environment entries ("NAME=value"); TERM is dumb unless given.
  std::vector<std::string> environment = {};
  /// The locale entries the program sees; every other LC_*, LANG, LANGUAGE and LOCPATH
  /// entry of the tests' own environment is left out.
  std::vector<std::string> locale = {"LC_ALL=C.UTF-8"};
  /// If set, standard input is a pipe carrying this text instead of the terminal.
  std::optional<std::string> piped_input = std::nullopt;
  /// If set, standard output is this file, created afresh, instead of the terminal.
  std::optional<std::string> output_file = std::nullopt;
  /// Signals the program inherits as ignored; every other one starts at its default action.
  std::vector<int> ignored_signals = {};
  /// Signals the program inherits as blocked; no other one is.
  std::vector<int> blocked_signals = {};
  /// The terminal's open file description starts non-blocking, as another program may
  /// leave it.
  bool nonblocking = false;
  /// Started in the background, as `program &` is: the terminal's foreground stays with the
  /// harness.
  bool background = false;
  /// Typed at the terminal before the program starts.
  std::string typed_ahead = {};
  /// The program's process group orphaned, as when the shell that started it has gone: its
  /// parent is outside the terminal's session, so the kernel discards the stops the
  /// terminal sends it. The harness then sees only that it has gone (no stops, no status).
  bool orphaned = false;
  /// The program in a session of its own, as `setsid` starts it: the terminal is still its
  /// standard streams, but not its controlling terminal (that of the harness's session), so
  /// no job control of that terminal reaches it.
  bool own_session = false;
  /// If set, standard input is another terminal than the controlling one (a second
  /// pseudo-terminal, as `rectangle < /dev/pts/5` from a shell on another), with this
  /// text typed at it.
  std::optional<std::string> other_terminal_input = std::nullopt;
};

/// What happened to the program, as its parent learns it from waitpid.
struct JobEvent {
  enum class Kind { exited, killed, stopped, none } kind = Kind::none;
  /// Exit status (-1 where it is not known: an orphaned program), or the signal that killed
  /// or stopped it.
  int value = 0;
  /// For a stop: the terminal's settings as the program left them, read before the harness
  /// puts its own back.
  termios settings_at_stop{};
};

/// Test failures name the kind of event instead of dumping its bytes.
void PrintTo(JobEvent::Kind kind, std::ostream* out);

class TerminalSession {
 public:
  explicit TerminalSession(const TerminalOptions& options = {});
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  /// Types `keys` at the terminal.
  void type(std::string_view keys);
  /// Waits until the screen holds `text` `occurrences` times; false on timeout, or as soon
  /// as the program has ended without showing it (the event is kept for next_event), or
  /// has waited a second for input with nothing more shown.
  bool wait_for(std::string_view text, int occurrences = 1);
  /// Everything the terminal has shown so far.
  const std::string& screen() const { return screen_; }

  /// The next change of the program's state, or Kind::none if there is none within `wait`
  /// (scaled, as every deadline of the harness is, under an emulator).
  JobEvent next_event(std::chrono::milliseconds wait = std::chrono::seconds(10));
  /// Brings the stopped program back to the foreground and continues it, as `fg` does.
  void continue_in_foreground();
  /// Continues the stopped program in the background, as `bg` does.
  void continue_in_background();
  /// Takes the terminal's foreground from the running program without stopping it, as a
  /// shell that puts another job in the foreground does.
  void take_foreground();
  /// Hangs the terminal up: its other side closes, as when a terminal window or an ssh
  /// connection goes. Nothing more can be typed or seen.
  void hang_up();
  /// Sends `signal` and then SIGCONT to the stopped program's process group, leaving the
  /// terminal with the harness, as bash's `kill %1` does.
  void kill_job(int signal);
  /// Suspends or resumes the terminal's output, as Ctrl-S and Ctrl-Q do.
  void suspend_output(bool suspended) const;
  /// Sends `signal` to the program, by the session process, which never signals a pid
  /// that may have gone to another process since the program ended.
  void send_signal(int signal) const;

  /// The terminal's settings now.
  termios settings() const;
  /// Changes the terminal's settings, as `stty` at the shell does while the program is
  /// stopped.
  void change_settings(const termios& settings) const;
  /// The terminal's settings before the program started.
  const termios& initial_settings() const { return initial_; }
  /// Bytes typed but not yet read by anyone, a line not yet ended too.
  int unread_input() const;
  /// The file status flags of the terminal's open file description (O_NONBLOCK and so on).
  int status_flags() const;

 private:
  void read_screen(std::chrono::milliseconds wait);
  /// Whether the program has ended: the state changes that have come are read into pending_.
  bool program_gone();
  /// Whether the program is blocked reading its standard input now.
  bool waits_for_input() const;
  /// One state change from the session process, which has sent it.
  JobEvent read_event();

  int master_ = -1;
  int slave_ = -1;
  int other_master_ = -1;  // the other terminal's, if standard input is one
  int other_slave_ = -1;
  int events_ = -1;    // from the session process: the program's pid, then its statuses
  int commands_ = -1;  // to the session process
  pid_t session_ = -1;
  pid_t program_ = -1;
  bool ended_ = false;
  termios initial_{};
  std::string screen_;
  std::deque<JobEvent> pending_;  // state changes read while waiting for the screen
};

/// Equal terminal settings: modes, control characters and speeds.
bool same_settings(const termios& a, const termios& b);

}  // namespace rectangle::testing
