// Whether a signal sent from outside reaches the program an emulator runs: catches the signal
// that its argument names, says "r" on standard output once it can, and exits with 0 when the
// signal comes. An emulator that keeps the signal for itself ends by it instead.

#include <csignal>
#include <cstdlib>

#include <unistd.h>

namespace {

void on_signal(int) { _exit(0); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  struct sigaction action = {};
  action.sa_handler = on_signal;
  if (sigaction(std::atoi(argv[1]), &action, nullptr) != 0) return 2;
  if (write(STDOUT_FILENO, "r", 1) != 1) return 2;
  for (;;) pause();
}
