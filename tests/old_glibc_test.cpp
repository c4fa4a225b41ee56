// The C library functions that packaging/floor/old_glibc.cpp supplies to a C++ runtime built for a
// newer glibc, compiled here into a test program of their own (their definitions bind this
// program's own calls), against the behaviour of the glibc that has them.

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <string>
#include <thread>

extern "C" int pthread_once(int* once, void (*init)());
extern "C" unsigned long __isoc23_strtoul(const char* text, char** end, int base);

namespace {

TEST(OldGlibc, StrtoulReadsABinaryPrefixAsC23Does) {
  const struct {
    const char* text;
    int base;
    unsigned long value;
    int consumed;
    int error;
  } cases[] = {
      {"0b101", 0, 5, 5, 0},
      {"0B11", 2, 3, 4, 0},
      {"0b101", 2, 5, 5, 0},
      {"  -0b1 rest", 0, ULONG_MAX, 6, 0},  // negated in the unsigned type
      {"+0b10", 0, 2, 5, 0},
      {"0b2", 0, 0, 1, 0},  // no binary digit after it: the number 0, ending at the b
      {"0b", 2, 0, 1, 0},
      {"0b101", 10, 0, 1, 0},  // only bases 0 and 2 know the prefix
      {"0b101", 16, 0xb101, 5, 0},
      {"0x1f", 0, 31, 4, 0},  // the rest as before C23
      {"017", 0, 15, 3, 0},
      {"4096", 10, 4096, 4, 0},
      {"0b1111111111111111111111111111111111111111111111111111111111111111", 0, ULONG_MAX, 66, 0},
      {"0b10000000000000000000000000000000000000000000000000000000000000000", 0, ULONG_MAX, 67,
       ERANGE},
      {"-0b10000000000000000000000000000000000000000000000000000000000000000", 0, ULONG_MAX, 68,
       ERANGE},
      {"", 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " in base " + std::to_string(c.base));
    char* end = nullptr;
    errno = 0;
    EXPECT_EQ(__isoc23_strtoul(c.text, &end, c.base), c.value);
    EXPECT_EQ(errno, c.error);
    EXPECT_EQ(end - c.text, c.consumed);
  }
}

std::atomic<int> g_runs{0};
std::atomic<bool> g_finished{false};

void slow_init() {
  ++g_runs;
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  g_finished = true;
}

TEST(OldGlibc, PthreadOnceRunsOnceAndEveryCallerReturnsAfterIt) {
  int once = 0;  // PTHREAD_ONCE_INIT
  std::atomic<int> returned_early{0};
  auto call = [&] {
    EXPECT_EQ(pthread_once(&once, slow_init), 0);
    if (!g_finished) ++returned_early;
  };
  std::thread first(call);
  std::thread second(call);
  first.join();
  second.join();
  call();
  EXPECT_EQ(g_runs, 1);
  EXPECT_EQ(returned_early, 0);
}

}  // namespace
