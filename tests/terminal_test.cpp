// The program at a real (pseudo-)terminal: readable Russian, prompts before each wait, a
// pause for one key, and the terminal's settings given back on every way out.

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "dialogue_cases.hpp"
#include "process_runner.hpp"
#include "terminal_session.hpp"
#include "text_compare.hpp"

namespace rectangle {
namespace {

using namespace std::chrono_literals;
using testing::JobEvent;
using testing::same_settings;
using testing::TerminalOptions;
using testing::TerminalSession;

using testing::kKeyPrompt;
using testing::kLengthPrompt;
using testing::kWidthPrompt;

const std::string kScreenFiveByThree = testing::five_by_three_terminal_screen();

std::string file_text(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

bool is_exit_zero(const JobEvent& event) {
  return event.kind == JobEvent::Kind::exited && event.value == 0;
}

/// How many times the pause's prompt is on the screen.
std::size_t prompts_shown(const TerminalSession& terminal) {
  std::size_t prompts = 0;
  for (std::size_t at = terminal.screen().find(kKeyPrompt); at != std::string::npos;
       at = terminal.screen().find(kKeyPrompt, at + 1)) {
    ++prompts;
  }
  return prompts;
}

/// Types 5 and 3, each once its prompt is on the screen, and waits for the pause; the
/// screen is then kScreenFiveByThree in the terminal's encoding `codeset`.
void type_five_by_three(TerminalSession& terminal, const char* codeset = "UTF-8") {
  ASSERT_TRUE(terminal.wait_for(testing::encoded_from_utf8(codeset, kLengthPrompt)))
      << testing::readable_text(terminal.screen(), codeset);
  terminal.type("5\n");
  ASSERT_TRUE(terminal.wait_for(testing::encoded_from_utf8(codeset, kWidthPrompt)))
      << testing::readable_text(terminal.screen(), codeset);
  terminal.type("3\n");
  ASSERT_TRUE(terminal.wait_for(testing::encoded_from_utf8(codeset, kKeyPrompt)))
      << testing::readable_text(terminal.screen(), codeset);
}

/// Types both numbers and waits for the pause.
void reach_the_pause(TerminalSession& terminal) {
  terminal.type("5 3\n");
  ASSERT_TRUE(terminal.wait_for(kKeyPrompt)) << terminal.screen();
}

/// The pause shows its prompt (for the `prompts`-th time) and waits in key mode, and one key
/// ends it with the terminal as it was.
void end_on_one_key(TerminalSession& terminal, int prompts) {
  ASSERT_TRUE(terminal.wait_for(kKeyPrompt, prompts)) << terminal.screen();
  EXPECT_EQ(terminal.next_event(500ms).kind, JobEvent::Kind::none) << "waits again";
  EXPECT_EQ(terminal.settings().c_lflag & (ICANON | ECHO), 0u);
  terminal.type("k");
  EXPECT_TRUE(is_exit_zero(terminal.next_event()));
  EXPECT_TRUE(same_settings(terminal.settings(), terminal.initial_settings()));
}

/// Continues the stopped program in the foreground, as `fg` does; then end_on_one_key.
void continue_then_end_on_one_key(TerminalSession& terminal, int prompts = 2) {
  terminal.continue_in_foreground();
  end_on_one_key(terminal, prompts);
}

TEST(Terminal, ShowsEachPromptBeforeWaitingAndEndsOnOneKey) {
  // A terminal left non-blocking by another program must wait all the same, and keep the
  // flag: it belongs to the open file description that others share.
  for (const bool nonblocking : {false, true}) {
    SCOPED_TRACE(nonblocking ? "non-blocking" : "blocking");
    TerminalSession terminal(TerminalOptions{.nonblocking = nonblocking});
    const int flags_before = terminal.status_flags();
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
    EXPECT_TRUE(testing::same_text(kScreenFiveByThree, terminal.screen(), "UTF-8"));
    EXPECT_TRUE(same_settings(terminal.settings(), terminal.initial_settings()));
    EXPECT_EQ(terminal.status_flags(), flags_before);
    EXPECT_EQ((flags_before & O_NONBLOCK) != 0, nonblocking);
  }
}

TEST(Terminal, AnyKeyIsOneKeyAndLeavesNothingBehind) {
  // Ctrl-S and Ctrl-Q too: they are keys, not flow control that would freeze the screen.
  // A paste is one key too, however long: more than the key's own wait takes (1,088
  // bytes), none of it left for the shell to run.
  std::string paste;
  while (paste.size() < 2990) paste += "echo PWNED\n";
  for (const std::string_view key :
       {std::string_view("x"), std::string_view("\r"), std::string_view("\x1b[A"),
        std::string_view("\x1b[15~"), std::string_view("ж"), std::string_view("\x04"),
        std::string_view("\x13"), std::string_view("\x11"), std::string_view(paste)}) {
    SCOPED_TRACE(::testing::PrintToString(std::string(key.substr(0, 20))));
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

TEST(Terminal, WhileWaitingTheTerminalEchoesNothingHasNoFlowControlAndKeepsSignalKeys) {
  TerminalSession terminal;
  reach_the_pause(terminal);
  const termios waiting = terminal.settings();
  const termios& before = terminal.initial_settings();
  ASSERT_NE(before.c_iflag & IXON, 0u) << "the fixture's terminal starts with flow control";
  EXPECT_EQ(waiting.c_lflag & (ICANON | ECHO), 0u);
  EXPECT_EQ(waiting.c_lflag & ISIG, before.c_lflag & ISIG);
  EXPECT_EQ(waiting.c_oflag, before.c_oflag);
  EXPECT_EQ(waiting.c_iflag, before.c_iflag & ~static_cast<tcflag_t>(IXON));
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
      {"SIGUSR1", nullptr, SIGUSR1},
      {"SIGUSR2", nullptr, SIGUSR2},
      {"SIGALRM", nullptr, SIGALRM},
      {"SIGVTALRM", nullptr, SIGVTALRM},
      {"SIGPROF", nullptr, SIGPROF},
      {"SIGXCPU", nullptr, SIGXCPU},
      {"SIGXFSZ", nullptr, SIGXFSZ},
      {"SIGIO", nullptr, SIGIO},
      {"SIGPWR", nullptr, SIGPWR},
      {"a real-time signal", nullptr, SIGRTMIN + 1},
      {"the first real-time signal", nullptr, SIGRTMIN},
      {"the last real-time signal", nullptr, SIGRTMAX},
      {"SIGABRT", nullptr, SIGABRT},
      {"SIGSEGV, as a fault raises it", nullptr, SIGSEGV},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // qemu-user keeps real-time signals of the machine's for itself and maps the rest onto
    // other signals of the program it runs, so one sent from outside is not the same one.
    if (c.signal >= SIGRTMIN && testing::program_is_emulated()) continue;
    if (!testing::signal_reaches_the_program(c.signal)) {
      std::cout << "skipped " << c.name << ": the emulator ends by it itself\n";
      continue;
    }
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

  continue_then_end_on_one_key(terminal);
}

TEST(TerminalJobControl, KillingAStoppedPauseEndsItByTheSignal) {
  // As bash's `kill %1` does it: SIGTERM, then SIGCONT, the terminal staying with the shell.
  TerminalSession terminal;
  reach_the_pause(terminal);
  terminal.type("\x1a");
  ASSERT_EQ(terminal.next_event().kind, JobEvent::Kind::stopped);
  terminal.kill_job(SIGTERM);
  const JobEvent event = terminal.next_event();
  EXPECT_EQ(event.kind, JobEvent::Kind::killed);
  EXPECT_EQ(event.value, SIGTERM);
  EXPECT_TRUE(same_settings(terminal.settings(), terminal.initial_settings()));
}

TEST(TerminalJobControl, AfterAStopByAnySignalOneKeyEndsThePause) {
  // The shell puts its own settings back when the program stops; the program must take key
  // mode again when it continues.
  for (const int signal : {SIGTTOU, SIGTTIN, SIGSTOP, SIGTSTP}) {
    SCOPED_TRACE(strsignal(signal));
    TerminalSession terminal;
    reach_the_pause(terminal);
    terminal.send_signal(signal);
    const JobEvent stopped = terminal.next_event();
    ASSERT_EQ(stopped.kind, JobEvent::Kind::stopped);
    EXPECT_EQ(stopped.value, signal);
    continue_then_end_on_one_key(terminal);
  }
}

/// Stops the program at the pause with Ctrl-Z: it stops by SIGTSTP, and left the terminal as
/// it was before the program.
void stop_with_ctrl_z(TerminalSession& terminal) {
  terminal.type("\x1a");
  const JobEvent stopped = terminal.next_event();
  ASSERT_EQ(stopped.kind, JobEvent::Kind::stopped);
  EXPECT_EQ(stopped.value, SIGTSTP);
  EXPECT_TRUE(same_settings(stopped.settings_at_stop, terminal.initial_settings()))
      << "the terminal left in key mode";
}

TEST(TerminalJobControl, SettingsChangedWhileStoppedSurviveTheContinueAndTheKey) {
  // Ctrl-Z (the pause gives the terminal back itself) or SIGSTOP (the shell puts its own
  // settings back over the key mode), `stty erase ^H -ixany` at the shell, `fg`: the pause
  // gives back the settings it found on its return, not those of before the stop.
  for (const bool by_ctrl_z : {true, false}) {
    SCOPED_TRACE(by_ctrl_z ? "Ctrl-Z" : "SIGSTOP");
    TerminalSession terminal;
    reach_the_pause(terminal);
    if (by_ctrl_z) {
      stop_with_ctrl_z(terminal);
    } else {
      terminal.send_signal(SIGSTOP);
      ASSERT_EQ(terminal.next_event().kind, JobEvent::Kind::stopped);
    }
    termios changed = terminal.settings();
    changed.c_cc[VERASE] = '\b';
    changed.c_iflag ^= IXANY;
    terminal.change_settings(changed);
    terminal.continue_in_foreground();
    ASSERT_TRUE(terminal.wait_for(kKeyPrompt, 2)) << terminal.screen();
    terminal.type("k");
    EXPECT_TRUE(is_exit_zero(terminal.next_event()));
    EXPECT_TRUE(same_settings(terminal.settings(), changed));
  }
}

TEST(TerminalJobControl, AContinueWithoutAStopLeavesTheSettingsToGiveBack) {
  // `kill -CONT` on a running pause: it takes key mode afresh, and still gives back the
  // settings from before the pause, not its own key mode.
  TerminalSession terminal;
  reach_the_pause(terminal);
  terminal.send_signal(SIGCONT);
  end_on_one_key(terminal, 2);
}

TEST(TerminalJobControl, EveryCtrlZStopsWithTheTerminalGivenBack) {
  TerminalSession terminal;
  reach_the_pause(terminal);
  stop_with_ctrl_z(terminal);
  terminal.continue_in_foreground();
  ASSERT_TRUE(terminal.wait_for(kKeyPrompt, 2)) << terminal.screen();
  stop_with_ctrl_z(terminal);  // the second, after `fg`
  continue_then_end_on_one_key(terminal, 3);
}

TEST(TerminalJobControl, AHarmlessContinueAfterAStopDoesNotStopAgain) {
  TerminalSession terminal;
  reach_the_pause(terminal);
  stop_with_ctrl_z(terminal);
  terminal.continue_in_foreground();
  ASSERT_TRUE(terminal.wait_for(kKeyPrompt, 2)) << terminal.screen();
  terminal.send_signal(SIGCONT);
  end_on_one_key(terminal, 3);  // no stop in between
}

TEST(TerminalJobControl, ContinuedInTheBackgroundItWaitsSilentlyForTheForeground) {
  // Ctrl-Z, `bg`: it stops again, by SIGTTOU, as a program that wants its terminal does,
  // having written nothing; `fg`: it shows the prompt again and waits for its key.
  TerminalSession terminal;
  reach_the_pause(terminal);
  stop_with_ctrl_z(terminal);
  const std::string screen_at_stop = terminal.screen();
  terminal.continue_in_background();
  const JobEvent stopped = terminal.next_event();
  ASSERT_EQ(stopped.kind, JobEvent::Kind::stopped);
  EXPECT_EQ(stopped.value, SIGTTOU);
  EXPECT_EQ(terminal.screen(), screen_at_stop) << "written in the background";
  continue_then_end_on_one_key(terminal);
}

TEST(TerminalJobControl, AKeyTypedAWhileAfterAContinueIsTaken) {
  TerminalSession terminal;
  reach_the_pause(terminal);
  stop_with_ctrl_z(terminal);
  terminal.continue_in_foreground();
  ASSERT_TRUE(terminal.wait_for(kKeyPrompt, 2)) << terminal.screen();
  std::this_thread::sleep_for(1s);
  terminal.type("k");
  EXPECT_TRUE(is_exit_zero(terminal.next_event()));
  EXPECT_TRUE(same_settings(terminal.settings(), terminal.initial_settings()));
}

TEST(TerminalJobControl, APauseThatCanNoLongerReadItsTerminalEnds) {
  // It loses the foreground with SIGTTIN ignored, and a key comes: the read fails (EIO).
  {
    TerminalSession terminal(TerminalOptions{.ignored_signals = {SIGTTIN}});
    reach_the_pause(terminal);
    terminal.take_foreground();
    std::this_thread::sleep_for(100ms);
    terminal.type("k");
    EXPECT_TRUE(is_exit_zero(terminal.next_event())) << "the lost foreground";
  }
  // The terminal hangs up after Ctrl-Z and `fg`, with SIGHUP ignored as under nohup.
  {
    TerminalSession terminal(TerminalOptions{.ignored_signals = {SIGHUP}});
    reach_the_pause(terminal);
    stop_with_ctrl_z(terminal);
    terminal.continue_in_foreground();
    ASSERT_TRUE(terminal.wait_for(kKeyPrompt, 2)) << terminal.screen();
    terminal.hang_up();
    EXPECT_TRUE(is_exit_zero(terminal.next_event())) << "the hang-up";
  }
}

TEST(Terminal, AKeyWhoseBytesComeApartLeavesNothingBehind) {
  // An arrow key over a slow link: its three bytes a few milliseconds apart.
  TerminalSession terminal;
  reach_the_pause(terminal);
  for (const std::string_view byte : {"\x1b", "[", "A"}) {
    terminal.type(byte);
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_TRUE(is_exit_zero(terminal.next_event()));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(terminal.unread_input(), 0) << "left for the shell";
}

TEST(Terminal, AKeyTypedAMomentAfterTheOneThatEndedThePauseIsLeftForTheShell) {
  // The pause ends once 20 ms pass without input after its key: a key typed at a person's
  // pace after that is the shell's.
  TerminalSession terminal;
  reach_the_pause(terminal);
  terminal.type("x");
  std::this_thread::sleep_for(300ms * testing::time_scale());
  terminal.type("y");
  EXPECT_TRUE(is_exit_zero(terminal.next_event()));
  EXPECT_EQ(terminal.unread_input(), 1) << "the y, for the shell";
}

TEST(Terminal, InputThatNeverPausesEndsTheWaitForTheRestOfTheKeyAfterASecond) {
  // Keys that keep coming, never 20 ms apart (a key held down on a fast link, a stream
  // pasted without end): the wait for the rest of the key stops after a second, and what
  // comes after that is the shell's.
  TerminalSession terminal;
  reach_the_pause(terminal);
  const auto until = std::chrono::steady_clock::now() + 1500ms * testing::time_scale();
  while (std::chrono::steady_clock::now() < until) {
    terminal.type("x");
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_TRUE(is_exit_zero(terminal.next_event()));
  EXPECT_GT(terminal.unread_input(), 0) << "every key taken, for longer than a second";
}

// Two moments of the pause that no timing reaches, each held open by a tracer that stops the
// program there (tests/pause_tracer.cpp).

TEST(TerminalRace, AKeyAnotherReaderTakesFirstLeavesThePauseWaitingWithoutAPromptAgain) {
  // Another program reads the same non-blocking terminal, and takes the key between the wait
  // that saw it and the program's read: that read finds nothing, and the pause waits on as
  // it was, in key mode, its prompt shown once; the next key ends it.
  TerminalSession terminal(TerminalOptions{
      .command = {RECTANGLE_PAUSE_TRACER, "take-key", testing::program_under_test()},
      .nonblocking = true});
  reach_the_pause(terminal);
  terminal.type("a");
  ASSERT_TRUE(terminal.wait_for("<key taken>")) << terminal.screen();
  EXPECT_EQ(prompts_shown(terminal), 1U) << terminal.screen();
  end_on_one_key(terminal, 1);
  EXPECT_EQ(terminal.unread_input(), 0);
}

TEST(TerminalRace, KeysTypedAsTheWaitForTheRestOfTheKeyEndsAreNotLeftForTheShell) {
  // Keys that come just after the wait for the rest of the key has ended, before the
  // terminal's settings are given back, are dropped with the key: nothing of a paste that
  // paused for a moment is run by the shell.
  constexpr std::string_view kLate = "echo PWNED\n";
  TerminalSession terminal(
      TerminalOptions{.command = {RECTANGLE_PAUSE_TRACER, "late-keys", std::to_string(kLate.size()),
                                  testing::program_under_test()}});
  reach_the_pause(terminal);
  terminal.type("x");
  ASSERT_TRUE(terminal.wait_for("<type now>")) << terminal.screen();
  terminal.type(kLate);
  EXPECT_TRUE(is_exit_zero(terminal.next_event()));
  EXPECT_EQ(terminal.unread_input(), 0) << "left for the shell";
  EXPECT_TRUE(same_settings(terminal.settings(), terminal.initial_settings()));
}

TEST(TerminalJobControl, ABurstOfStopsIsOneStop) {
  TerminalSession terminal;
  reach_the_pause(terminal);
  for (int i = 0; i < 200; ++i) terminal.send_signal(SIGTSTP);
  ASSERT_EQ(terminal.next_event().kind, JobEvent::Kind::stopped);
  continue_then_end_on_one_key(terminal);  // the continue is not followed by another stop
}

TEST(TerminalJobControl, SignalsEndThePauseWhileTheTerminalsOutputIsSuspended) {
  // The dialogue goes to a file; the terminal's output is suspended with the echo of the
  // typed numbers still in it, so nothing the pause writes or sets may wait for it to drain.
  for (const bool typed : {true, false}) {
    SCOPED_TRACE(typed ? "Ctrl-C" : "SIGTERM");
    const std::string file = std::string(RECTANGLE_SCRATCH_DIR) + "/suspended-output.txt";
    std::filesystem::remove(file);
    TerminalSession terminal(TerminalOptions{.output_file = file});
    terminal.suspend_output(true);
    terminal.type("5 3\n");
    const std::string dialogue = testing::expected_output("15", "16");
    for (int i = 0; i < 200 && file_text(file) != dialogue; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(file_text(file), dialogue);
    std::this_thread::sleep_for(200ms);  // into the pause
    if (typed) {
      terminal.type("\x03");
    } else {
      terminal.send_signal(SIGTERM);
    }
    const JobEvent event = terminal.next_event(3s);
    terminal.suspend_output(false);
    EXPECT_EQ(event.kind, JobEvent::Kind::killed);
    EXPECT_EQ(event.value, typed ? SIGINT : SIGTERM);
    EXPECT_TRUE(same_settings(terminal.settings(), terminal.initial_settings()));
  }
}

TEST(TerminalJobControl, StartedInTheBackgroundThePauseStopsUntilItHasTheForeground) {
  // `rectangle &` where reads in the background fail (SIGTTIN ignored: the input ends at
  // once): the pause cannot have the terminal there, so it stops by SIGTTOU having shown
  // nothing; `fg`: the prompt, and one key ends it.
  TerminalSession terminal(TerminalOptions{.ignored_signals = {SIGTTIN}, .background = true});
  const JobEvent stopped = terminal.next_event();
  ASSERT_EQ(stopped.kind, JobEvent::Kind::stopped);
  EXPECT_EQ(stopped.value, SIGTTOU);
  EXPECT_EQ(terminal.screen().find(kKeyPrompt), std::string::npos) << terminal.screen();
  continue_then_end_on_one_key(terminal, 1);
}

TEST(TerminalJobControl, CtrlZInAnOrphanedProcessGroupNeitherStopsNorSpins) {
  // The shell that started it has gone: the kernel discards the stop the pause asks for, so
  // it shows its prompt once more and waits; one key ends it.
  TerminalSession terminal(TerminalOptions{.orphaned = true});
  reach_the_pause(terminal);
  terminal.type("\x1a");
  ASSERT_TRUE(terminal.wait_for(kKeyPrompt, 2)) << terminal.screen();
  EXPECT_EQ(terminal.next_event(500ms).kind, JobEvent::Kind::none) << "waits again";
  EXPECT_EQ(prompts_shown(terminal), 2U) << "the prompt again and again";
  EXPECT_EQ(terminal.settings().c_lflag & (ICANON | ECHO), 0u) << "in key mode";
  terminal.type("k");
  EXPECT_EQ(terminal.next_event().kind, JobEvent::Kind::exited);
  EXPECT_TRUE(same_settings(terminal.settings(), terminal.initial_settings()));
}

TEST(TerminalJobControl, InTheBackgroundTheTerminalIsLeftAlone) {
  // `rectangle </dev/tty &` from a shell that ignores the background stops, or from a parent
  // that blocks SIGTTOU, or after the shell that started it has gone (the kernel discards
  // the stop): the input read fails at once, and the pause neither sets key mode nor drops
  // what the user typed, and ends at once.
  const struct {
    const char* name;
    std::vector<int> ignored;
    std::vector<int> blocked;
    bool orphaned;
  } cases[] = {
      {"SIGTTOU ignored", {SIGTTIN, SIGTTOU}, {}, false},
      {"SIGTTOU blocked", {SIGTTIN}, {SIGTTOU}, false},
      {"orphaned", {}, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalSession terminal(TerminalOptions{.ignored_signals = c.ignored,
                                             .blocked_signals = c.blocked,
                                             .background = true,
                                             .typed_ahead = "hello\n",
                                             .orphaned = c.orphaned});
    const JobEvent event = terminal.next_event();
    EXPECT_EQ(event.kind, JobEvent::Kind::exited);
    EXPECT_EQ(event.value, c.orphaned ? -1 : 0);  // an orphan's status is not known
    EXPECT_EQ(terminal.unread_input(), 6) << "the line typed for the shell is still there";
    EXPECT_TRUE(same_settings(terminal.settings(), terminal.initial_settings()));
    EXPECT_EQ(terminal.screen().find(kKeyPrompt), std::string::npos) << terminal.screen();
    EXPECT_FALSE(terminal.screen().ends_with("\n")) << "a line ended for a prompt never shown";
  }
}

TEST(TerminalJobControl, WhereItWillNotStopItStopsNoOtherProcessOfItsJob) {
  // `sleep 30 & env --ignore-signal=TTOU rectangle` (or --block-signal) in the background,
  // SIGTTOU left as it was for the shell and the sleep: the pause sends its stop to its
  // process group only where it would stop itself, so neither must be stopped in its place.
  // The shell outlives the program, so the group is not orphaned while the stop would be
  // taken: a shell that stops is seen at once, whatever the timing (once the shell has
  // ended, the kernel would end a stopped sleep with SIGHUP).
  const std::string pid_file = RECTANGLE_SCRATCH_DIR "/job-partner.pid";
  const struct {
    const char* name;
    const char* how;  // coreutils env's option, for the program alone
  } cases[] = {{"SIGTTOU ignored", "--ignore-signal=TTOU"},
               {"SIGTTOU blocked", "--block-signal=TTOU"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(pid_file);
    TerminalSession terminal(TerminalOptions{
        .command = {"/bin/sh", "-c", "sleep 30 & echo $! > \"$2\"; env \"$1\" \"$0\"; exit $?",
                    testing::program_under_test(), c.how, pid_file},
        .ignored_signals = {SIGTTIN},
        .background = true});
    EXPECT_TRUE(is_exit_zero(terminal.next_event()));
    const pid_t partner = std::atoi(file_text(pid_file).c_str());
    ASSERT_GT(partner, 0);
    std::this_thread::sleep_for(100ms);
    const int handle = static_cast<int>(syscall(SYS_pidfd_open, partner, 0));
    ASSERT_GE(handle, 0) << "the sleep has gone";
    const std::string stat = file_text("/proc/" + std::to_string(partner) + "/stat");
    const std::size_t name_end = stat.rfind(')');
    ASSERT_NE(name_end, std::string::npos);
    EXPECT_TRUE(stat.starts_with(std::to_string(partner) + " (sleep)")) << stat;
    EXPECT_EQ(stat.substr(name_end + 2, 1), "S") << "stopped, or ended by the SIGHUP that follows";
    syscall(SYS_pidfd_send_signal, handle, SIGKILL, nullptr, 0);
    close(handle);
  }
}

TEST(Terminal, AtATerminalThatIsNotItsOwnThereIsNoPause) {
  // Standard input a terminal, but not the program's controlling one: in a session of its
  // own (`setsid rectangle`, no controlling terminal at all), or another terminal than its
  // own (`rectangle < /dev/pts/5`, perhaps another user's session). It reads its numbers
  // there and goes straight on, as from a pipe: no job control of that terminal is its
  // own, so it neither stops for it nor changes its settings.
  const struct {
    const char* name;
    TerminalOptions options;
  } cases[] = {
      {"own session", {.typed_ahead = "5\n3\n", .own_session = true}},
      {"another terminal", {.other_terminal_input = "5\n3\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalSession terminal(c.options);
    EXPECT_TRUE(is_exit_zero(terminal.next_event()));
    EXPECT_NE(terminal.screen().find("16"), std::string::npos) << terminal.screen();
    EXPECT_EQ(terminal.screen().find(kKeyPrompt), std::string::npos) << terminal.screen();
    EXPECT_TRUE(same_settings(terminal.settings(), terminal.initial_settings()));
  }
}

TEST(Terminal, ASignalLeftIgnoredStaysIgnored) {
  // Started with the signal ignored, the pause leaves it so: its key does nothing.
  const struct {
    int signal;
    const char* key;
  } cases[] = {{SIGINT, "\x03"}, {SIGQUIT, "\x1c"}, {SIGTSTP, "\x1a"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(strsignal(c.signal));
    TerminalSession terminal(TerminalOptions{.ignored_signals = {c.signal}});
    reach_the_pause(terminal);
    terminal.type(c.key);
    EXPECT_EQ(terminal.next_event(300ms).kind, JobEvent::Kind::none);
    terminal.type("y");
    EXPECT_TRUE(is_exit_zero(terminal.next_event()));
    EXPECT_TRUE(same_settings(terminal.settings(), terminal.initial_settings()));
  }
}

#ifdef RECTANGLE_SIGNAL_AT_EXIT_SHIM
TEST(Terminal, ASignalAfterTheKeyActsAsItWouldHaveWithoutThePause) {
  // The pause's handlers and its mask go with it: a signal that comes once the key is taken
  // meets the actions and the mask the program was started with.
  if (testing::program_is_emulated()) GTEST_SKIP() << "a preloaded library reaches the emulator";
  const struct {
    const char* name;
    int signal;
    TerminalOptions options;
    JobEvent::Kind kind;
  } cases[] = {
      {"ends it", SIGTERM, {}, JobEvent::Kind::killed},
      {"stops it", SIGTSTP, {}, JobEvent::Kind::stopped},
      {"ignored at start", SIGINT, {.ignored_signals = {SIGINT}}, JobEvent::Kind::exited},
      {"blocked at start", SIGTERM, {.blocked_signals = {SIGTERM}}, JobEvent::Kind::exited},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalOptions options = c.options;
    options.environment = testing::preloading(RECTANGLE_SIGNAL_AT_EXIT_SHIM);
    options.environment.push_back("RECTANGLE_SIGNAL_AT_EXIT=" + std::to_string(c.signal));
    TerminalSession terminal(options);
    reach_the_pause(terminal);
    terminal.type("k");
    const JobEvent event = terminal.next_event();
    EXPECT_EQ(event.kind, c.kind);
    if (c.kind == JobEvent::Kind::exited) {
      EXPECT_EQ(event.value, 0);
    } else {
      EXPECT_EQ(event.value, c.signal);
    }
    if (c.kind == JobEvent::Kind::stopped) {
      terminal.continue_in_foreground();
      EXPECT_TRUE(is_exit_zero(terminal.next_event()));
    }
    EXPECT_TRUE(same_settings(terminal.settings(), terminal.initial_settings()));
  }
}
#endif

TEST(Terminal, InputFromAPipeMeansNoPromptAndNoWait) {
  TerminalSession terminal(TerminalOptions{.piped_input = "5\n3\n"});
  EXPECT_TRUE(is_exit_zero(terminal.next_event()));
  terminal.wait_for("===16");
  EXPECT_TRUE(terminal.screen().ends_with(testing::kPerimeterLabel + "16")) << terminal.screen();
  EXPECT_EQ(terminal.screen().find(kKeyPrompt), std::string::npos);
  EXPECT_TRUE(same_settings(terminal.settings(), terminal.initial_settings()));
}

/// Types 5 and 3 with the output going to a file, and a key at the pause, the program started
/// by `command` (else as it is): the file gets the dialogue, the terminal what was typed and,
/// if `prompted`, the key prompt.
void expect_output_to_a_file(const std::vector<std::string>& command, bool prompted) {
  const std::string file = std::string(RECTANGLE_SCRATCH_DIR) + "/terminal-output.txt";
  TerminalSession terminal(TerminalOptions{.command = command, .output_file = file});
  terminal.type("5\n3\n");
  if (prompted) {
    ASSERT_TRUE(terminal.wait_for(kKeyPrompt)) << terminal.screen();
  } else {
    for (int tries = 0; tries < 1000 && (terminal.settings().c_lflag & ICANON) != 0; ++tries) {
      std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(terminal.settings().c_lflag & ICANON, 0U) << "no key mode";
  }
  EXPECT_EQ(terminal.next_event(300ms).kind, JobEvent::Kind::none) << "waits for a key";
  terminal.type("x");
  EXPECT_TRUE(is_exit_zero(terminal.next_event()));
  const std::string prompt = prompted ? "\r\n" + std::string(kKeyPrompt) + "\r\n" : "";
  EXPECT_TRUE(testing::same_text("5\r\n3\r\n" + prompt, terminal.screen(), "UTF-8"));
  EXPECT_TRUE(testing::same_text(testing::expected_output("15", "16"), file_text(file)));
  EXPECT_TRUE(same_settings(terminal.settings(), terminal.initial_settings()));
}

TEST(Terminal, OutputToAFileGetsTheDialogueAndTheTerminalGetsThePrompt) {
  // The prompt goes to the controlling terminal (/dev/tty).
  expect_output_to_a_file({}, true);
}

TEST(Terminal, WithoutADevTtyThePauseWaitsForItsKeyWithoutAPrompt) {
  // A system may have no such device (a chroot or container whose /dev lacks it: here an
  // empty /dev in a mount namespace of the program's own).
  const testing::MountNamespace& mount_namespace = testing::mount_namespace();
  if (mount_namespace.command.empty()) GTEST_SKIP() << mount_namespace.refusal;
  std::vector<std::string> command = mount_namespace.command;
  command.insert(command.end(), {"/bin/sh", "-c", "mount -t tmpfs none /dev && exec \"$0\"",
                                 testing::program_under_test()});
  expect_output_to_a_file(command, false);
}

/// The LOCPATH entry of a locale that is not installed (with a name no machine has: glibc
/// looks in its own folder too, whatever LOCPATH says, and a machine with every locale,
/// Debian's locales-all, has ru_RU in every codeset).
std::string missing_locales() {
  std::filesystem::create_directories(RECTANGLE_SCRATCH_DIR "/no-locales");
  return "LOCPATH=" RECTANGLE_SCRATCH_DIR "/no-locales";
}

/// The LOCPATH entry of the tests' own locales (KOI8-R Russian, a Latin-1 one).
const std::string kInstalledLocales = "LOCPATH=" RECTANGLE_LOCALE_DIR;

/// Types 5 and 3 and a key at the pause: the program ends with 0 and the screen was the
/// dialogue in `codeset`.
void expect_the_dialogue_shown_in(TerminalSession& terminal, const char* codeset) {
  type_five_by_three(terminal, codeset);
  terminal.type("x");
  EXPECT_TRUE(is_exit_zero(terminal.next_event()));
  EXPECT_TRUE(testing::same_text(testing::encoded_from_utf8(codeset, kScreenFiveByThree),
                                 terminal.screen(), codeset));
}

/// The terminal's encoding follows the locale the user names, installed or not; a pipe
/// gets the exact Windows-1251 bytes under each.
TEST(TerminalEncoding, TheNamedLocaleDecidesWhatTheTerminalShows) {
  const std::string missing = missing_locales();
  const std::string& installed = kInstalledLocales;
  const struct {
    const char* name;
    std::vector<std::string> locale;
    const char* codeset;  // what the terminal gets
  } cases[] = {
      {"unset", {}, "UTF-8"},
      {"C", {"LC_ALL=C"}, "UTF-8"},
      {"POSIX", {"LANG=POSIX"}, "UTF-8"},
      {"missing ru_XX.UTF-8", {missing, "LANG=ru_XX.UTF-8"}, "UTF-8"},
      {"missing ru_XX.utf8", {missing, "LC_CTYPE=ru_XX.utf8"}, "UTF-8"},
      {"missing ru_XX", {missing, "LANG=ru_XX"}, "UTF-8"},
      {"missing ru_XX.UTF-8@cyrillic", {missing, "LANG=ru_XX.UTF-8@cyrillic"}, "UTF-8"},
      {"missing ru_XX.NOSUCHCODESET", {missing, "LANG=ru_XX.NOSUCHCODESET"}, "UTF-8"},
      {"missing ru_XX.KOI8-R", {missing, "LANG=ru_XX.KOI8-R"}, "KOI8-R"},
      {"missing ru_XX.ISO-8859-5", {missing, "LC_ALL=ru_XX.ISO-8859-5"}, "ISO-8859-5"},
      {"missing ru_XX.CP1251", {missing, "LC_CTYPE=ru_XX.CP1251"}, "CP1251"},
      {"empty LC_ALL", {missing, "LC_ALL=", "LANG=ru_XX.KOI8-R"}, "KOI8-R"},
      {"LC_ALL over LC_CTYPE", {missing, "LC_ALL=ru_XX.KOI8-R", "LC_CTYPE=ru_XX.UTF-8"}, "KOI8-R"},
      // Codesets no terminal shows (NULs, byte order marks, base64, EBCDIC, shift
      // sequences) and names that are no codeset's: UTF-8, as for a name without one.
      {"missing ru_XX.UTF-16", {missing, "LANG=ru_XX.UTF-16"}, "UTF-8"},
      {"missing ru_XX.UCS-2", {missing, "LANG=ru_XX.UCS-2"}, "UTF-8"},
      {"missing ru_XX.UTF-32", {missing, "LANG=ru_XX.UTF-32"}, "UTF-8"},
      {"missing ru_XX.UTF-7", {missing, "LANG=ru_XX.UTF-7"}, "UTF-8"},
      {"missing ru_XX.IBM1025", {missing, "LANG=ru_XX.IBM1025"}, "UTF-8"},
      {"missing ko_KR.ISO-2022-KR", {missing, "LANG=ko_KR.ISO-2022-KR"}, "UTF-8"},
      {"missing ja_JP.ISO-2022-JP", {missing, "LANG=ja_JP.ISO-2022-JP"}, "UTF-8"},
      {"missing ru_XX.//", {missing, "LANG=ru_XX.//"}, "UTF-8"},
      {"missing ru_XX with invalid bytes", {missing, "LANG=ru_XX.\xFF\xFE"}, "UTF-8"},
      {"missing ru_XX.ASCII//TRANSLIT", {missing, "LANG=ru_XX.ASCII//TRANSLIT"}, "UTF-8"},
      {"missing ru_XX.KOI8-R//TRANSLIT", {missing, "LANG=ru_XX.KOI8-R//TRANSLIT"}, "KOI8-R"},
      {"installed ru_RU.KOI8-R", {installed, "LC_ALL=ru_RU.KOI8-R"}, "KOI8-R"},
      // No Cyrillic in the codeset: the bytes as they are, every one of them.
      {"installed en_XX.ISO-8859-1", {installed, "LC_ALL=en_XX.ISO-8859-1"}, "CP1251"},
      {"missing ru_XX.ISO-8859-1", {missing, "LANG=ru_XX.ISO-8859-1"}, "CP1251"},
      {"missing ru_XX.CP1252", {missing, "LANG=ru_XX.CP1252"}, "CP1251"},
      // One that only iconv knows: its conversion fails on the first Cyrillic letter.
      {"missing ru_XX.MACINTOSH", {missing, "LANG=ru_XX.MACINTOSH"}, "CP1251"},
      // Codeset names with a colon or a period in them are names all the same (plain
      // ASCII, by any name, gets UTF-8); a comma is no part of one.
      {"missing ru_XX.ISO_8859-5:1988", {missing, "LANG=ru_XX.ISO_8859-5:1988"}, "ISO-8859-5"},
      {"missing ru_XX.ANSI_X3.4-1968", {missing, "LANG=ru_XX.ANSI_X3.4-1968"}, "UTF-8"},
      {"missing ru_XX.KOI8.R", {missing, "LANG=ru_XX.KOI8.R"}, "KOI8-R"},
      {"missing ru_XX.KOI8-R,UTF-8", {missing, "LANG=ru_XX.KOI8-R,UTF-8"}, "UTF-8"},
      {"missing ru_XX.us-ascii", {missing, "LANG=ru_XX.us-ascii"}, "UTF-8"},
      // A name one character longer than one the program knows is none of them (iconv
      // knows neither).
      {"missing ru_XX.ISO-8859-50", {missing, "LANG=ru_XX.ISO-8859-50"}, "UTF-8"},
      {"missing ru_XX.KOI8-RZ", {missing, "LANG=ru_XX.KOI8-RZ"}, "UTF-8"},
      {"missing ru_XX.koi8-uz", {missing, "LANG=ru_XX.koi8-uz"}, "UTF-8"},
      // A modifier ends the codeset's name; an underscore is part of it; a space, a plus or
      // a byte above ASCII is none.
      {"missing ru_XX.KOI8-R@modifier", {missing, "LANG=ru_XX.KOI8-R@modifier"}, "KOI8-R"},
      {"missing ru_XX.ISO_8859-5", {missing, "LANG=ru_XX.ISO_8859-5"}, "ISO-8859-5"},
      {"missing ru_XX.KOI8 R", {missing, "LANG=ru_XX.KOI8 R"}, "UTF-8"},
      {"missing ru_XX.KOI8+R", {missing, "LANG=ru_XX.KOI8+R"}, "UTF-8"},
      {"missing ru_XX.KOI8-R\xC2\xA0", {missing, "LANG=ru_XX.KOI8-R\xC2\xA0"}, "UTF-8"},
      // Whatever the program's own locale ("rus", Windows-1251, where 0x80 is a letter).
      {"missing ru_XX.KOI8-R\x80 beside rus",
       {"LOCPATH=" RECTANGLE_LOCALE_DIR "/rus-only", "LANG=ru_XX.KOI8-R\x80"},
       "UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalSession terminal(TerminalOptions{.locale = c.locale});
    expect_the_dialogue_shown_in(terminal, c.codeset);

    std::vector<std::string> environment = {"LC_ALL=", "LC_CTYPE=", "LANG="};
    environment.insert(environment.begin(), c.locale.begin(), c.locale.end());
    const auto run = testing::run_command({testing::program_under_test()}, "5\n3\n", environment);
    EXPECT_TRUE(testing::same_text(testing::expected_output("15", "16"), run.output));
  }
}

#ifdef RECTANGLE_GCONV_FOLDERS
TEST(TerminalEncoding, WithoutTheCLibrarysConversionModulesTheSameBytes) {
  // A minimal system may lack the C library's module for Windows-1251 (Fedora and RHEL keep
  // it in an optional package), or every module: the program's own tables give the same
  // bytes, and a codeset of iconv's own is reached through UTF-8. What is hidden, in a
  // mount namespace of the program's own: the modules' folders, under an empty one, or only
  // the Windows-1251 module, under /dev/null.
  const testing::MountNamespace& mount_namespace = testing::mount_namespace();
  if (mount_namespace.command.empty()) GTEST_SKIP() << mount_namespace.refusal;
  const std::string empty = RECTANGLE_SCRATCH_DIR "/no-gconv-modules";
  std::filesystem::create_directories(empty);
  const std::string script =
      "IFS=:; for path in $RECTANGLE_HIDDEN; do "
      "if [ -d \"$path\" ]; then mount --bind \"$0\" \"$path\" || exit 99; "
      "elif [ -f \"$path\" ]; then mount --bind /dev/null \"$path\" || exit 99; fi; "
      "done; exec \"$@\"";
  std::vector<std::string> command = mount_namespace.command;
  command.insert(command.end(), {"sh", "-c", script, empty, testing::program_under_test()});
  std::string every_module = RECTANGLE_GCONV_FOLDERS;
  std::string windows_1251_module;
  for (std::size_t start = 0; start < every_module.size();) {
    const std::size_t end = std::min(every_module.find(':', start), every_module.size());
    if (!windows_1251_module.empty()) windows_1251_module += ':';
    windows_1251_module += every_module.substr(start, end - start) + "/CP1251.so";
    start = end + 1;
  }
  const std::string missing = missing_locales();
  const std::string& installed = kInstalledLocales;
  const struct {
    const char* name;
    std::vector<std::string> locale;
    const char* codeset;
    const std::string& hidden;
  } cases[] = {
      {"unset", {}, "UTF-8", every_module},
      {"missing ru_XX.UTF-8", {missing, "LANG=ru_XX.UTF-8"}, "UTF-8", every_module},
      {"missing ru_XX.KOI8-R", {missing, "LANG=ru_XX.KOI8-R"}, "KOI8-R", every_module},
      {"missing ru_XX.KOI8-R@modifier",
       {missing, "LANG=ru_XX.KOI8-R@modifier"},
       "KOI8-R",
       every_module},
      {"installed ru_RU.KOI8-R", {installed, "LC_ALL=ru_RU.KOI8-R"}, "KOI8-R", every_module},
      {"missing ru_XX.ISO-8859-5",
       {missing, "LC_ALL=ru_XX.ISO-8859-5"},
       "ISO-8859-5",
       every_module},
      {"missing ru_XX.ISO_8859-5:1988",
       {missing, "LANG=ru_XX.ISO_8859-5:1988"},
       "ISO-8859-5",
       every_module},
      {"missing ru_XX.CP866", {missing, "LANG=ru_XX.CP866"}, "CP866", every_module},
      {"missing uk_XX.KOI8-U", {missing, "LANG=uk_XX.KOI8-U"}, "KOI8-U", every_module},
      {"missing ru_XX.CP1251", {missing, "LC_CTYPE=ru_XX.CP1251"}, "CP1251", every_module},
      // No Cyrillic in the codeset: the bytes as they are, as with the modules.
      {"missing ru_XX.ISO-8859-1", {missing, "LANG=ru_XX.ISO-8859-1"}, "CP1251", every_module},
      {"installed en_XX.ISO-8859-1",
       {installed, "LC_ALL=en_XX.ISO-8859-1"},
       "CP1251",
       every_module},
      {"missing ru_XX.KOI8-R, only Windows-1251's module hidden",
       {missing, "LANG=ru_XX.KOI8-R"},
       "KOI8-R",
       windows_1251_module},
      {"missing ru_XX.IBM855, only Windows-1251's module hidden",
       {missing, "LANG=ru_XX.IBM855"},
       "IBM855",
       windows_1251_module},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> environment = {"RECTANGLE_HIDDEN=" + c.hidden};
    TerminalSession terminal(
        TerminalOptions{.command = command, .environment = environment, .locale = c.locale});
    expect_the_dialogue_shown_in(terminal, c.codeset);
  }
}
#endif

}  // namespace
}  // namespace rectangle
