// The pause at a terminal: one key, unechoed, and the terminal's settings given back on every
// way out, whether a key, a signal that ends the program, or a stop and a continue.
//
// Signal handlers only record what came. The signals they handle are held back except
// inside the waits, so each arrives where the waiting code can act on it: give the terminal
// back, then end the process by that signal or stop it. Only the fault signals, which a
// fault raises anywhere and which are never held, act inside their handler.
//
// The terminal is touched only while the program's process group is in its foreground: a
// program in the background stops as any program that wants its terminal does (SIGTTOU),
// and where that stop is ignored it does not wait for a key at all.

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

#include "console.hpp"
#include "console_posix.hpp"
#include "texts.hpp"

namespace rectangle::console {
namespace {

/// Settings to give back to the terminal, valid while g_armed is set.
termios g_given_back;
volatile sig_atomic_t g_armed = 0;
/// What the handlers recorded: a signal that ends the program, a stop, a continue.
volatile sig_atomic_t g_ending_signal = 0;
volatile sig_atomic_t g_stop = 0;
volatile sig_atomic_t g_continued = 0;

/// Every catchable signal sent to end the process (by default it does), but SIGPIPE, which
/// the program ignores from the start.
constexpr int kEndingSignals[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGABRT, SIGUSR1,   SIGUSR2,
    SIGALRM,   SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

/// The signals of a fault in the program itself, which end it too. They are handled but
/// never held back: one raised by a fault while held would end the program at once, with
/// the terminal still in key mode.
constexpr int kFaultSignals[] = {
    SIGILL, SIGTRAP, SIGBUS, SIGFPE, SIGSEGV, SIGSYS,
#ifdef SIGEMT
    SIGEMT,
#endif
};

/// Calls `f(signal)` for each signal that ends the program: the ending ones and the
/// real-time ones (which end the process too).
template <typename F>
void for_each_ending_signal(F f) {
  for (const int signal : kEndingSignals) f(signal);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) f(signal);
}

/// The same for every signal the pause holds back: the ending ones, SIGTSTP and SIGCONT.
template <typename F>
void for_each_held_signal(F f) {
  for_each_ending_signal(f);
  f(SIGTSTP);
  f(SIGCONT);
}

/// The signals held back except while waiting, and during a handler; built once.
const sigset_t& held_signals() {
  static const sigset_t set = [] {
    sigset_t signals;
    sigemptyset(&signals);
    for_each_held_signal([&signals](int signal) { sigaddset(&signals, signal); });
    return signals;
  }();
  return set;
}

bool in_foreground() { return tcgetpgrp(STDIN_FILENO) == getpgrp(); }

/// Puts the terminal's settings back, if the pause changed them and the terminal is still
/// the program's; never waits for output to drain.
void give_terminal_back() {
  if (g_armed != 0 && in_foreground()) tcsetattr(STDIN_FILENO, TCSANOW, &g_given_back);
  g_armed = 0;
}

void set_action(int signal, void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  action.sa_mask = held_signals();
  action.sa_flags = 0;  // no SA_RESTART: a wait that a signal interrupts returns
  sigaction(signal, &action, nullptr);
}

/// The set of `signal` alone.
sigset_t set_of(int signal) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  return set;
}

void set_blocked(int signal, int how) {
  const sigset_t set = set_of(signal);
  sigprocmask(how, &set, nullptr);
}

/// Delivers `signal` with its default action: it is raised while still held, then let in.
void deliver_with_default_action(int signal) {
  set_action(signal, SIG_DFL);
  raise(signal);
  set_blocked(signal, SIG_UNBLOCK);
}

extern "C" void on_held_signal(int signal) {
  if (signal == SIGTSTP) {
    g_stop = 1;
  } else if (signal == SIGCONT) {
    g_continued = 1;
  } else {
    g_ending_signal = signal;
  }
}

extern "C" void on_fault_signal(int signal) {
  give_terminal_back();
  deliver_with_default_action(signal);  // ends the process as the default would
}

/// Gives the terminal back and ends the process by `signal`, as its default action does.
[[noreturn]] void end_by(int signal) {
  give_terminal_back();
  deliver_with_default_action(signal);
  _exit(128 + signal);  // not reached: the default action of every ending signal ends it
}

/// An ending signal that came or is waiting, held back; 0 if none.
int ending_signal_due() {
  if (g_ending_signal != 0) return g_ending_signal;
  sigset_t pending;
  sigpending(&pending);
  int due = 0;
  for_each_ending_signal([&](int signal) {
    if (due == 0 && sigismember(&pending, signal) == 1) due = signal;
  });
  return due;
}

/// Drops a continue that is waiting, held back: the program knows it has just continued.
/// Returns whether there was one.
bool drop_waiting_continue() {
  const sigset_t set = set_of(SIGCONT);
  const timespec now{0, 0};
  bool continued = g_continued != 0;
  while (sigtimedwait(&set, nullptr, &now) == SIGCONT) continued = true;
  g_continued = 0;
  return continued;
}

/// Stops the process by SIGTSTP, the terminal given back first. Every stop asked for
/// meanwhile is one stop, and one continue ends it.
void stop_for_terminal_stop() {
  give_terminal_back();
  g_stop = 0;
  deliver_with_default_action(SIGTSTP);  // stops here until continued
  set_blocked(SIGTSTP, SIG_BLOCK);
  set_action(SIGTSTP, on_held_signal);
  drop_waiting_continue();
}

/// Whether a program in the background would be let change the terminal without a stop
/// (SIGTTOU ignored or blocked by its parent): then it must not change it at all.
bool background_stop_ignored() {
  struct sigaction action = {};
  sigaction(SIGTTOU, nullptr, &action);
  sigset_t blocked;
  sigprocmask(SIG_BLOCK, nullptr, &blocked);
  return action.sa_handler == SIG_IGN || sigismember(&blocked, SIGTTOU) == 1;
}

/// In the background, stops as the terminal would stop a program that changes its
/// settings; false where that stop is ignored, or discarded (no continue came: the kernel
/// does not stop an orphaned process group), so the pause has no terminal to wait on.
bool wait_for_foreground() {
  if (background_stop_ignored()) return false;
  kill(0, SIGTTOU);  // to the process group, as the terminal sends it
  return drop_waiting_continue();
}

/// Installs the pause's signal handlers, leaving alone any signal the program was started
/// with ignored, and puts the previous actions back when it goes.
class PauseSignals {
 public:
  PauseSignals() {
    const auto install = [this](int signal, void (*handler)(int)) {
      sigaction(signal, nullptr, &previous_[signal]);
      if (!posix::ignored_at_start(signal)) set_action(signal, handler);
    };
    for_each_held_signal([&](int signal) { install(signal, on_held_signal); });
    for (const int signal : kFaultSignals) install(signal, on_fault_signal);
  }
  ~PauseSignals() {
    for_each_held_signal([this](int signal) { sigaction(signal, &previous_[signal], nullptr); });
    for (const int signal : kFaultSignals) sigaction(signal, &previous_[signal], nullptr);
  }
  PauseSignals(const PauseSignals&) = delete;
  PauseSignals& operator=(const PauseSignals&) = delete;

 private:
  struct sigaction previous_[NSIG] = {};
};

/// Blocks the pause's signals for as long as it lives; they are let in only while waiting.
class SignalsHeld {
 public:
  SignalsHeld() { sigprocmask(SIG_BLOCK, &held_signals(), &previous_); }
  ~SignalsHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

  /// The mask from before, under which the signals come through.
  const sigset_t& previous() const { return previous_; }

 private:
  sigset_t previous_{};
};

/// Where the pause's prompt goes: standard output when that is the terminal, else the
/// controlling terminal, so a file or a pipe gets only the dialogue; nowhere if there is
/// no controlling terminal.
class PromptTerminal {
 public:
  PromptTerminal()
      : fd_(isatty(STDOUT_FILENO) != 0 ? STDOUT_FILENO
                                       : open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC)) {}
  ~PromptTerminal() {
    if (fd_ != STDOUT_FILENO && fd_ != -1) close(fd_);
  }
  PromptTerminal(const PromptTerminal&) = delete;
  PromptTerminal& operator=(const PromptTerminal&) = delete;

  /// Shows Windows-1251 `bytes`, waiting with the pause's signals let in while the terminal
  /// takes no more (its output suspended, say); false if a signal came first.
  bool show(std::string_view bytes, const sigset_t& open_mask) const {
    return fd_ == -1 || posix::write_to_terminal(fd_, bytes, &open_mask);
  }

 private:
  int fd_;
};

/// The settings while waiting: one key at a time, unechoed, and Ctrl-S and Ctrl-Q are keys
/// rather than flow control. Signal keys, output processing and the carriage-return
/// translation stay as they were.
termios key_mode(termios settings) {
  settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  settings.c_iflag &= ~static_cast<tcflag_t>(IXON);
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  return settings;
}

bool same_settings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

/// Takes the terminal's current settings as the ones to give back (unless they are still
/// the key mode the pause set, as after a stop that no one cleaned up after), switches to
/// key mode and drops what was typed before; false if standard input is no terminal.
bool enter_key_mode() {
  termios now{};
  if (tcgetattr(STDIN_FILENO, &now) != 0) return false;
  if (g_armed == 0 || !same_settings(now, key_mode(g_given_back))) g_given_back = now;
  g_armed = 1;
  const termios waiting = key_mode(g_given_back);
  tcsetattr(STDIN_FILENO, TCSANOW, &waiting);
  tcflush(STDIN_FILENO, TCIFLUSH);
  return true;
}

/// Acts on what a signal let in during a wait recorded: ends the program, stops it, or
/// notes that it has continued. Returns whether key mode must be taken afresh.
bool act_on_signals() {
  if (const int signal = ending_signal_due(); signal != 0) end_by(signal);
  bool key_mode_due = false;
  if (g_stop != 0) {
    stop_for_terminal_stop();
    key_mode_due = true;
  }
  if (g_continued != 0) {  // stopped by another signal: someone may have changed the terminal
    g_continued = 0;
    key_mode_due = true;
  }
  return key_mode_due;
}

/// The bytes that follow the first one of a key (an escape sequence, a multi-byte
/// character) arrive with it or a moment later, and so do the other keys of a paste, in
/// pieces as the terminal passes them on; take them all, while more comes within kKeyGap,
/// for kKeyCap at the most (input that never pauses ends the wait all the same).
void swallow_rest_of_key() {
  pollfd input{STDIN_FILENO, POLLIN, 0};
  char rest[4096];
  const auto end = std::chrono::steady_clock::now() + kKeyCap;
  while (std::chrono::steady_clock::now() < end &&
         poll(&input, 1, static_cast<int>(kKeyGap.count())) > 0) {
    if (::read(STDIN_FILENO, rest, sizeof rest) <= 0) break;
  }
}

/// Waits for one key at the terminal, the prompt shown each time key mode is taken; returns
/// whether it was shown.
bool wait_for_key(std::string_view prompt, const PromptTerminal& terminal,
                  const sigset_t& open_mask) {
  bool key_mode_due = true;
  bool shown = false;
  for (;;) {
    if (const int signal = ending_signal_due(); signal != 0) end_by(signal);
    if (key_mode_due) {
      if (!in_foreground()) {
        if (!wait_for_foreground()) return shown;
        continue;
      }
      if (!enter_key_mode()) return shown;
      key_mode_due = false;
      if (!terminal.show(prompt, open_mask)) {
        key_mode_due = act_on_signals();
        continue;
      }
      shown = true;
    }
    if (!posix::wait_until_ready(STDIN_FILENO, POLLIN, &open_mask)) {
      if (errno != EINTR) return shown;
      key_mode_due = act_on_signals();
      continue;
    }
    char key[64];
    // A non-blocking terminal may report a byte that another reader took first.
    const ssize_t count = ::read(STDIN_FILENO, key, sizeof key);
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
    if (count > 0) swallow_rest_of_key();
    return shown;  // a key, the end of input, or the terminal gone (EIO)
  }
}

}  // namespace

void pause() {
  // POSIX command interpreters have no pause command; at its terminal the program asks for
  // a key itself, and anywhere else it goes straight on: a terminal that is not its
  // controlling one (no job control, and perhaps another user's session) is no place to
  // wait either.
  if (isatty(STDIN_FILENO) == 0 || tcgetpgrp(STDIN_FILENO) == -1) return;
  const SignalsHeld held;  // first in, last out: the actions are back before signals come in
  const PauseSignals signals;
  const PromptTerminal terminal;
  const bool shown = wait_for_key(texts::kKeyPrompt, terminal, held.previous());
  // Still in key mode and in the foreground: what the key left in the terminal's queue is
  // the pause's own, not the shell's.
  const bool queue_is_the_pauses = g_armed != 0 && in_foreground();
  give_terminal_back();
  if (queue_is_the_pauses) tcflush(STDIN_FILENO, TCIFLUSH);
  if (shown) terminal.show("\n", held.previous());
  if (const int signal = ending_signal_due(); signal != 0) end_by(signal);
}

}  // namespace rectangle::console
