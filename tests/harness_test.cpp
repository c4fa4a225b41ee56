// The harness itself: a program under test starts as from a login shell whatever the test
// runner ignores or blocks, and what it does to its process group never reaches the runner;
// a failed comparison of texts shows where they differ in whole letters.

#include <csignal>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "process_runner.hpp"
#include "terminal_session.hpp"
#include "text_compare.hpp"

namespace rectangle {
namespace {

using testing::JobEvent;

/// The value of `field` ("SigIgn:") in a /proc/PID/status text, or "" if it has none.
std::string status_field(const std::string& status, const std::string& field) {
  const std::size_t at = status.find(field);
  if (at == std::string::npos) return "";
  const std::size_t start = status.find_first_not_of(" \t", at + field.size());
  return status.substr(start, status.find_first_of("\r\n", start) - start);
}

/// Whether a /proc/PID/stat text says the process leads its own process group.
bool leads_its_group(const std::string& stat) {
  // pid (name) state ppid pgrp ...
  std::istringstream fields(stat.substr(stat.rfind(')') + 1));
  std::string state;
  long parent = 0;
  long group = 0;
  fields >> state >> parent >> group;
  return group == std::stol(stat);
}

volatile std::sig_atomic_t g_runner_got_a_stop = 0;

/// The test runner as make, nohup or a careless parent may leave it: signals ignored and
/// blocked. Put back when the test ends.
class HostileRunner : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const int signal : kTouched) previous_.push_back(std::signal(signal, SIG_IGN));
    sigset_t blocked;
    sigemptyset(&blocked);
    for (const int signal : kTouched) sigaddset(&blocked, signal);
    sigprocmask(SIG_BLOCK, &blocked, &previous_mask_);
  }
  void TearDown() override {
    sigprocmask(SIG_SETMASK, &previous_mask_, nullptr);
    for (std::size_t i = 0; i < kTouched.size(); ++i) std::signal(kTouched[i], previous_[i]);
  }

  const std::vector<int> kTouched = {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGTTOU, SIGUSR1};

 private:
  std::vector<void (*)(int)> previous_;
  sigset_t previous_mask_{};
};

TEST_F(HostileRunner, APipedProgramStartsWithDefaultSignalsInAGroupOfItsOwn) {
  const testing::ProgramRun status = testing::run_command({"/bin/cat", "/proc/self/status"}, "");
  // glibc's posix_spawn leaves its own two signals (32 and 33, bits 31 and 32) ignored in
  // the child, whatever it is asked; the terminal harness sets them to their defaults too.
  const unsigned long long glibc_signals = 0x180000000ULL;
  EXPECT_EQ(std::stoull(status_field(status.output, "SigIgn:"), nullptr, 16) & ~glibc_signals, 0U)
      << status.output;
  EXPECT_EQ(status_field(status.output, "SigBlk:"), "0000000000000000") << status.output;
  const testing::ProgramRun stat = testing::run_command({"/bin/cat", "/proc/self/stat"}, "");
  EXPECT_TRUE(leads_its_group(stat.output)) << stat.output;

  // A stop sent to the program's whole group reaches nobody else; the runner notes one that
  // reaches it rather than stop.
  g_runner_got_a_stop = 0;
  struct sigaction noting = {};
  noting.sa_handler = [](int) { g_runner_got_a_stop = 1; };
  struct sigaction previous = {};
  sigaction(SIGTSTP, &noting, &previous);
  const testing::ProgramRun stop =
      testing::run_command({"/bin/sh", "-c", "trap '' TSTP; kill -TSTP 0; echo survived"}, "");
  sigaction(SIGTSTP, &previous, nullptr);
  EXPECT_EQ(stop.output, "survived\n");
  EXPECT_EQ(g_runner_got_a_stop, 0) << "the program's stop reached the test runner";
}

TEST_F(HostileRunner, AProgramAtATerminalStartsWithDefaultSignals) {
  testing::TerminalSession terminal(testing::TerminalOptions{
      .command = {"/bin/cat", "/proc/self/status"}, .blocked_signals = {SIGUSR2}});
  const JobEvent event = terminal.next_event();
  EXPECT_EQ(event.kind, JobEvent::Kind::exited);
  EXPECT_EQ(status_field(terminal.screen(), "SigIgn:"), "0000000000000000") << terminal.screen();
  const std::string only_usr2 = "0000000000000800";  // bit 12 - 1: SIGUSR2 alone
  EXPECT_EQ(status_field(terminal.screen(), "SigBlk:"), only_usr2) << terminal.screen();
}

TEST(SameText, ShowsWhereTheTextsDifferInWholeLetters) {
  // UTF-8 Cyrillic, two bytes a letter between one-byte spaces: wherever the texts differ,
  // the excerpt after the difference ends on a whole letter (no "\xD1" at its end).
  const std::string expected = "Ваша площадь прямоугольника равна===10";
  for (std::size_t at = 0; at + 1 < expected.size(); ++at) {
    if ((static_cast<unsigned char>(expected[at]) & 0xC0) == 0x80) continue;  // mid-letter
    std::string actual = expected;
    actual.replace(at, static_cast<unsigned char>(expected[at]) < 0x80 ? 1 : 2, "ы");
    const std::string message = testing::same_text(expected, actual, "UTF-8").message();
    const std::size_t start = message.find("there, expected\n");
    const std::string excerpts = message.substr(start, message.find("expected in full") - start);
    EXPECT_EQ(excerpts.find("\\x"), std::string::npos) << "at byte " << at << ": " << excerpts;
  }
}

}  // namespace
}  // namespace rectangle
