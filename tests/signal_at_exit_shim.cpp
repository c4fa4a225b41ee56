// Preloaded into the program by a test: as the program ends, after its pause has returned,
// it raises the signal whose number RECTANGLE_SIGNAL_AT_EXIT gives, as a signal that comes
// a moment after the key does.

#include <csignal>
#include <cstdlib>

namespace {

int g_signal = 0;

void raise_the_signal() { std::raise(g_signal); }

__attribute__((constructor)) void arm() {
  if (const char* number = std::getenv("RECTANGLE_SIGNAL_AT_EXIT"); number != nullptr) {
    g_signal = std::atoi(number);
    std::atexit(raise_the_signal);
  }
}

}  // namespace
