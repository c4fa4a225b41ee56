// The program at a real (pseudo-)terminal: readable Russian, prompts before each wait, a
// pause for one key, and the terminal's settings given back on every way out.

#include <csignal>
#include <string>

#include <gtest/gtest.h>

#include "terminal_session.hpp"
#include "test_support.hpp"

namespace rectangle {
namespace {

using namespace std::chrono_literals;
using testing::JobEvent;
using testing::same_settings;
using testing::TerminalOptions;
using testing::TerminalSession;

constexpr std::string_view kLengthPrompt = "Пожалуйста введите длину прямоугольника";
constexpr std::string_view kWidthPrompt = "Пожалуйста введите ширину прямоугольника";
constexpr std::string_view kKeyPrompt = "Нажмите любую клавишу, чтобы закрыть программу...";

/// The whole screen of a run with 5 and 3 typed: the terminal echoes the typed lines and
/// turns each line feed into CR LF.
constexpr std::string_view kScreenFiveByThree =
    "                          *****Вычисление сторон прямоугольника*****\r\n"
    "\r\n"
    "Пожалуйста измените раскладку клавиатуры на английский язык(ALT+SHIFT или "
    "CTRL+SHIFT)на(ENG)\r\n"
    "\r\n"
    "     Пожалуйста введите длину прямоугольника\r\n"
    "5\r\n"
    "     Пожалуйста введите ширину прямоугольника\r\n"
    "3\r\n"
    "     \r\n"
    "Ваша площадь прямоугольника равна===15     \r\n"
    "Ваш периметр прямоугольника равен===16\r\n"
    "Нажмите любую клавишу, чтобы закрыть программу...\r\n";

bool is_exit_zero(const JobEvent& event) {
  return event.kind == JobEvent::Kind::exited && event.value == 0;
}

/// Types both numbers and waits for the pause.
void reach_the_pause(TerminalSession& terminal) {
  terminal.type("5 3\n");
  ASSERT_TRUE(terminal.wait_for(kKeyPrompt)) << terminal.screen();
}

TEST(Terminal, ShowsEachPromptBeforeWaitingAndEndsOnOneKey) {
  TerminalSession terminal;
  ASSERT_TRUE(terminal.wait_for(kLengthPrompt)) << terminal.screen();
  EXPECT_EQ(terminal.next_event(200ms).kind, JobEvent::Kind::none) << "waits for the length";
  EXPECT_EQ(terminal.screen().find(kWidthPrompt), std::string::npos);

  terminal.type("5\n");
  ASSERT_TRUE(terminal.wait_for(kWidthPrompt)) << terminal.screen();
  EXPECT_EQ(terminal.next_event(200ms).kind, JobEvent::Kind::none) << "waits for the width";

  terminal.type("3\n");
  ASSERT_TRUE(terminal.wait_for(kKeyPrompt)) << terminal.screen();
  EXPECT_EQ(terminal.next_event(300ms).kind, JobEvent::Kind::none) << "waits for a key";

  terminal.type("x");
  EXPECT_TRUE(is_exit_zero(terminal.next_event()));
  EXPECT_EQ(terminal.screen(), kScreenFiveByThree);
  EXPECT_TRUE(same_settings(terminal.settings(), terminal.initial_settings()));
}

TEST(Terminal, AnyKeyIsOneKeyAndLeavesNothingBehind) {
  for (const std::string_view key : {"x", "\r", "\x1b[A", "\x1b[15~", "ж", "\x04"}) {
    SCOPED_TRACE(::testing::PrintToString(std::string(key)));
    TerminalSession terminal;
    reach_the_pause(terminal);
    terminal.type(key);
    EXPECT_TRUE(is_exit_zero(terminal.next_event()));
    EXPECT_EQ(terminal.unread_input(), 0);
    EXPECT_TRUE(same_settings(terminal.settings(), terminal.initial_settings()));
    EXPECT_TRUE(terminal.screen().ends_with(std::string(kKeyPrompt) + "\r\n"));
  }
}

TEST(Terminal, KeysTypedBeforeThePauseDoNotEndIt) {
  TerminalSession terminal;
  terminal.type("5 3\nq");  // the q is typed ahead, before the pause begins
  ASSERT_TRUE(terminal.wait_for(kKeyPrompt)) << terminal.screen();
  EXPECT_EQ(terminal.next_event(300ms).kind, JobEvent::Kind::none);
  terminal.type(" ");
  EXPECT_TRUE(is_exit_zero(terminal.next_event()));
}

TEST(Terminal, WhileWaitingTheTerminalEchoesNothingAndKeepsSignalKeys) {
  TerminalSession terminal;
  reach_the_pause(terminal);
  const termios waiting = terminal.settings();
  const termios& before = terminal.initial_settings();
  EXPECT_EQ(waiting.c_lflag & (ICANON | ECHO), 0u);
  EXPECT_EQ(waiting.c_lflag & ISIG, before.c_lflag & ISIG);
  EXPECT_EQ(waiting.c_oflag, before.c_oflag);
  EXPECT_EQ(waiting.c_iflag, before.c_iflag);
}

TEST(Terminal, SignalsAtThePauseRestoreTheSettingsAndEndTheProgramByTheSignal) {
  const struct {
    const char* name;
    const char* key;  // typed, or nullptr to send the signal from outside
    int signal;
  } cases[] = {
      {"Ctrl-C", "\x03", SIGINT},
      {"Ctrl-backslash", "\x1c", SIGQUIT},
      {"SIGTERM", nullptr, SIGTERM},
      {"SIGHUP", nullptr, SIGHUP},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalSession terminal;
    reach_the_pause(terminal);
    if (c.key != nullptr) {
      terminal.type(c.key);
    } else {
      terminal.send_signal(c.signal);
    }
    const JobEvent event = terminal.next_event();
    EXPECT_EQ(event.kind, JobEvent::Kind::killed);
    EXPECT_EQ(event.value, c.signal);
    EXPECT_TRUE(same_settings(terminal.settings(), terminal.initial_settings()));
  }
}

TEST(Terminal, CtrlZRestoresTheSettingsAndAContinueShowsThePauseAgain) {
  TerminalSession terminal;
  reach_the_pause(terminal);
  terminal.type("\x1a");
  const JobEvent stopped = terminal.next_event();
  ASSERT_EQ(stopped.kind, JobEvent::Kind::stopped);
  EXPECT_EQ(stopped.value, SIGTSTP);
  EXPECT_TRUE(same_settings(terminal.settings(), terminal.initial_settings()));

  terminal.continue_in_foreground();
  ASSERT_TRUE(terminal.wait_for(kKeyPrompt, 2)) << terminal.screen();
  EXPECT_EQ(terminal.next_event(300ms).kind, JobEvent::Kind::none) << "waits again";
  EXPECT_EQ(terminal.settings().c_lflag & (ICANON | ECHO), 0u);

  terminal.type("k");
  EXPECT_TRUE(is_exit_zero(terminal.next_event()));
  EXPECT_TRUE(same_settings(terminal.settings(), terminal.initial_settings()));
}

TEST(Terminal, ASignalLeftIgnoredStaysIgnored) {
  TerminalSession terminal(TerminalOptions{.ignored_signals = {SIGINT}});
  reach_the_pause(terminal);
  terminal.type("\x03");
  EXPECT_EQ(terminal.next_event(300ms).kind, JobEvent::Kind::none);
  terminal.type("y");
  EXPECT_TRUE(is_exit_zero(terminal.next_event()));
  EXPECT_TRUE(same_settings(terminal.settings(), terminal.initial_settings()));
}

TEST(Terminal, InputFromAPipeMeansNoPromptAndNoWait) {
  TerminalSession terminal(TerminalOptions{.piped_input = "5\n3\n"});
  EXPECT_TRUE(is_exit_zero(terminal.next_event()));
  terminal.wait_for("===16");
  EXPECT_TRUE(terminal.screen().ends_with("Ваш периметр прямоугольника равен===16"))
      << terminal.screen();
  EXPECT_EQ(terminal.screen().find(kKeyPrompt), std::string::npos);
  EXPECT_TRUE(same_settings(terminal.settings(), terminal.initial_settings()));
}

TEST(Terminal, TextIsLeftAsWindows1251WhereTheLocaleCannotShowIt) {
  TerminalSession terminal(TerminalOptions{.environment = {"LC_ALL=C"}, .piped_input = "5 3"});
  EXPECT_TRUE(is_exit_zero(terminal.next_event()));
  terminal.wait_for("===16");
  const std::string title = testing::cp1251_from_utf8("Вычисление сторон прямоугольника");
  EXPECT_NE(terminal.screen().find(title), std::string::npos) << terminal.screen();
}

}  // namespace
}  // namespace rectangle
