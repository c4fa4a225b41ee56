// The pause at a terminal: one key, unechoed, and the terminal's settings given back on every
// way out, whether a key, a signal that ends the program, or a stop and a continue.

#include <cerrno>
#include <csignal>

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

/// Settings to give back to the terminal; set before the handlers that use them are armed.
termios g_given_back;
volatile sig_atomic_t g_armed = 0;
/// Set when the program went on after a stop: the pause must start afresh.
volatile sig_atomic_t g_resumed = 0;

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

/// Calls `f(signal, stops)` for each signal the pause handles and holds back until it
/// waits: the ending ones, the real-time ones (which end the process too) and SIGTSTP,
/// which stops it.
template <typename F>
void for_each_held_signal(F f) {
  for (const int signal : kEndingSignals) f(signal, false);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) f(signal, false);
  f(SIGTSTP, true);
}

/// The same for every signal the pause handles: the held ones and the fault signals.
template <typename F>
void for_each_pause_signal(F f) {
  for_each_held_signal(f);
  for (const int signal : kFaultSignals) f(signal, false);
}

/// The signals held back except while waiting, and during a handler.
sigset_t held_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  for_each_held_signal([&set](int signal, bool) { sigaddset(&set, signal); });
  return set;
}

void give_terminal_back() {
  if (g_armed != 0) tcsetattr(STDIN_FILENO, TCSANOW, &g_given_back);
}

/// Delivers `signal` again with its default action, from inside its own handler.
void raise_with_default_action(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal);
}

extern "C" void on_ending_signal(int signal) {
  give_terminal_back();
  raise_with_default_action(signal);  // ends the process as the default would
}

extern "C" void on_stop_signal(int signal);

void handle(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_mask = held_signal_set();
  action.sa_flags = 0;  // no SA_RESTART: the waiting read returns, so a resumed pause restarts
  sigaction(signal, &action, nullptr);
}

extern "C" void on_stop_signal(int signal) {
  const int saved_errno = errno;
  give_terminal_back();
  raise_with_default_action(signal);  // stops here until continued
  handle(signal, on_stop_signal);
  g_resumed = 1;
  errno = saved_errno;
}

/// Installs the pause's signal handlers, leaving alone any signal the parent ignored, and
/// puts the previous actions back when it goes.
class PauseSignals {
 public:
  PauseSignals() {
    for_each_pause_signal([this](int signal, bool stops) {
      sigaction(signal, nullptr, &previous_[signal]);
      if (previous_[signal].sa_handler != SIG_IGN) {
        handle(signal, stops ? on_stop_signal : on_ending_signal);
      }
    });
  }
  ~PauseSignals() {
    for_each_pause_signal(
        [this](int signal, bool) { sigaction(signal, &previous_[signal], nullptr); });
  }
  PauseSignals(const PauseSignals&) = delete;
  PauseSignals& operator=(const PauseSignals&) = delete;

 private:
  struct sigaction previous_[NSIG] {};
};

/// Blocks the pause's signals for as long as it lives; they are let in only while waiting.
class SignalsHeld {
 public:
  SignalsHeld() {
    const sigset_t held = held_signal_set();
    sigprocmask(SIG_BLOCK, &held, &previous_);
  }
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

  void show(std::string_view bytes) const {
    if (fd_ != -1) posix::write_to_terminal(fd_, bytes);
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

/// Takes the terminal's current settings as the ones to give back, switches to key mode
/// and drops what was typed before; false if standard input is no terminal after all.
bool enter_key_mode() {
  if (tcgetattr(STDIN_FILENO, &g_given_back) != 0) return false;
  g_armed = 1;
  const termios waiting = key_mode(g_given_back);
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &waiting);
  return true;
}

/// Waits until standard input has a byte, letting the pause's signals in meanwhile; false
/// if a signal came first.
bool wait_for_input(const sigset_t& open_mask) {
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(STDIN_FILENO, &readable);
  return pselect(STDIN_FILENO + 1, &readable, nullptr, nullptr, nullptr, &open_mask) > 0;
}

/// The bytes that follow the first one of a key (an escape sequence, a multi-byte
/// character) arrive with it or a moment later; take them too.
void swallow_rest_of_key() {
  pollfd input{STDIN_FILENO, POLLIN, 0};
  char rest[64];
  for (int rounds = 0; rounds < 16 && poll(&input, 1, 20) > 0; ++rounds) {
    if (::read(STDIN_FILENO, rest, sizeof rest) <= 0) break;
  }
}

void wait_for_key(std::string_view prompt) {
  const PromptTerminal terminal;
  const PauseSignals signals;
  const SignalsHeld held;
  bool prompt_due = true;
  for (;;) {
    if (prompt_due) {
      if (!enter_key_mode()) return;
      terminal.show(prompt);
      prompt_due = false;
    }
    if (!wait_for_input(held.previous())) {
      if (errno != EINTR) break;
      if (g_resumed != 0) {  // stopped and continued: the terminal may have changed meanwhile
        g_resumed = 0;
        prompt_due = true;
      }
      continue;
    }
    char key[64];
    // A non-blocking terminal may report a byte that another reader took first.
    const ssize_t count = ::read(STDIN_FILENO, key, sizeof key);
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
    if (count > 0) swallow_rest_of_key();
    break;  // a key, the end of input, or the terminal gone (EIO)
  }
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_given_back);  // also drops what the key left
  g_armed = 0;
  terminal.show("\n");
}

}  // namespace

void pause() {
  // POSIX command interpreters have no pause command; at a terminal the program asks for a
  // key itself, and anywhere else it goes straight on.
  if (isatty(STDIN_FILENO) != 0) wait_for_key(texts::kKeyPrompt);
}

}  // namespace rectangle::console
