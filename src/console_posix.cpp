// The POSIX half of the console: raw reads and writes on the standard descriptors, the
// conversion of the texts for a terminal that expects another encoding, and a pause that
// waits for one key at a terminal and always gives the terminal back as it found it.

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <string>

#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

#include "console.hpp"

namespace rectangle::console {
namespace {

// ---------------------------------------------------------------------------------------
// Writing

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t count = ::write(fd, bytes.data(), bytes.size());
    if (count < 0) {
      if (errno == EINTR) continue;
      return;  // nowhere to write: the rest is dropped
    }
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
}

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

/// The character encoding of the user's locale (LC_ALL, else LC_CTYPE, else LANG), found
/// without touching the program's own locale; empty if that locale does not exist.
std::string user_codeset() {
  const locale_t user = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  if (user == static_cast<locale_t>(nullptr)) return {};
  std::string codeset = nl_langinfo_l(CODESET, user);
  freelocale(user);
  return codeset;
}

bool takes_bytes_unchanged(std::string codeset) {
  std::transform(codeset.begin(), codeset.end(), codeset.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return codeset.empty() || codeset == "ANSI_X3.4-1968" || codeset == "CP1251" ||
         codeset == "WINDOWS-1251";
}

/// A converter from Windows-1251 into the terminal's encoding when standard output is a
/// terminal that expects another one; kNoConverter for files, pipes and terminals in the
/// C locale or in Windows-1251 itself.
iconv_t open_display_converter() {
  if (isatty(STDOUT_FILENO) == 0) return kNoConverter;
  const std::string codeset = user_codeset();
  if (takes_bytes_unchanged(codeset)) return kNoConverter;
  return iconv_open(codeset.c_str(), "CP1251");
}

/// `bytes` in the terminal's encoding, or false where a character has no form there.
bool convert_for_display(iconv_t converter, std::string_view bytes, std::string& converted) {
  converted.resize(bytes.size() * 4 + 16);  // 3 UTF-8 bytes per character at the most
  char* in = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  char* out = converted.data();
  std::size_t out_left = converted.size();
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  if (iconv(converter, &in, &in_left, &out, &out_left) == static_cast<std::size_t>(-1) ||
      iconv(converter, nullptr, nullptr, &out, &out_left) == static_cast<std::size_t>(-1)) {
    return false;
  }
  converted.resize(converted.size() - out_left);
  return true;
}

// ---------------------------------------------------------------------------------------
// The pause at a terminal

/// Settings to give back to the terminal; set before the handlers that use them are armed.
termios g_given_back;
volatile sig_atomic_t g_armed = 0;
/// Set when the program went on after a stop: the pause must start afresh.
volatile sig_atomic_t g_resumed = 0;

/// The signals the pause handles: all but the last end the program, SIGTSTP stops it.
constexpr int kPauseSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};

sigset_t pause_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kPauseSignals) sigaddset(&set, signal);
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
  action.sa_mask = pause_signal_set();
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
    for (std::size_t i = 0; i < kCount; ++i) {
      sigaction(kPauseSignals[i], nullptr, &previous_[i]);
      if (previous_[i].sa_handler != SIG_IGN) {
        handle(kPauseSignals[i], kPauseSignals[i] == SIGTSTP ? on_stop_signal : on_ending_signal);
      }
    }
  }
  ~PauseSignals() {
    for (std::size_t i = 0; i < kCount; ++i) sigaction(kPauseSignals[i], &previous_[i], nullptr);
  }
  PauseSignals(const PauseSignals&) = delete;
  PauseSignals& operator=(const PauseSignals&) = delete;

 private:
  static constexpr std::size_t kCount = std::size(kPauseSignals);
  struct sigaction previous_[kCount] {};
};

/// Blocks the pause's signals for as long as it lives; they are let in only while waiting.
class SignalsHeld {
 public:
  SignalsHeld() {
    const sigset_t held = pause_signal_set();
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

/// The settings while waiting: one key at a time, unechoed. Signal keys, output processing
/// and the carriage-return translation stay as they were.
termios key_mode(termios settings) {
  settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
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
  const PauseSignals signals;
  const SignalsHeld held;
  bool prompt_due = true;
  for (;;) {
    if (prompt_due) {
      if (!enter_key_mode()) return;
      write_standard_output(prompt);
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
    if (::read(STDIN_FILENO, key, sizeof key) > 0) swallow_rest_of_key();
    break;  // a key, the end of input, or the terminal gone (EIO)
  }
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_given_back);  // also drops what the key left
  g_armed = 0;
  write_standard_output("\n");
}

}  // namespace

void prepare_standard_streams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      // open takes the lowest free descriptor, which is this one.
      if (open("/dev/null", O_RDWR) == -1) break;
    }
  }
  std::signal(SIGPIPE, SIG_IGN);
}

std::size_t read_standard_input(char* destination, std::size_t capacity) {
  for (;;) {
    const ssize_t count = ::read(STDIN_FILENO, destination, capacity);
    if (count >= 0) return static_cast<std::size_t>(count);
    if (errno != EINTR) return 0;
  }
}

void write_standard_output(std::string_view bytes) {
  static const iconv_t converter = open_display_converter();
  if (converter != kNoConverter) {
    std::string converted;
    if (convert_for_display(converter, bytes, converted)) {
      write_all(STDOUT_FILENO, converted);
      return;
    }
  }
  write_all(STDOUT_FILENO, bytes);
}

void pause(const char* /*command*/, std::string_view key_prompt) {
  // POSIX command interpreters have no pause command; at a terminal the program asks for a
  // key itself, and anywhere else it goes straight on.
  if (isatty(STDIN_FILENO) != 0) wait_for_key(key_prompt);
}

}  // namespace rectangle::console
