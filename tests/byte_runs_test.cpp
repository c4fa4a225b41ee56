// The bulk byte scans agree with strspn and memchr wherever a run or a match ends: at every
// position within and across the vector and 128-byte steps of the vector scan, on a block with the
// slack the scanner guarantees after its NUL.

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "byte_runs.hpp"

namespace rectangle {
namespace {

/// The scans choose their vector form once they meet a long run; meet one first, so the
/// cases below check that form where the CPU has it.
/// Whether the vector scans are there from the start (64-bit ARM), not chosen at run time.
#if defined(__aarch64__)
constexpr bool kVectorScansEverywhere = true;
#else
constexpr bool kVectorScansEverywhere = false;
#endif

void choose_the_vector_scans() {
  std::string long_run(1 << 16, ' ');
  long_run.append(kRunScanSlack + 1, '\0');
  ASSERT_EQ(run_length(long_run.c_str(), ByteRun::white_space), std::size_t{1} << 16);
}

TEST(RunLength, EndsWhereStrspnEnds) {
  choose_the_vector_scans();
  const struct {
    ByteRun run;
    const char* members;  // strspn's set
    std::string fill;     // bytes of the run
    std::string stops;    // bytes that end it
  } cases[] = {
      {ByteRun::white_space, "\t\n\v\f\r ", "\t\n\v\f\r ",
       std::string("x\x08\x0E\x1F!\x80\xFF") + '\0'},
      {ByteRun::zeros, "0", "0", std::string("1/9.") + '\0'},
      {ByteRun::digits, "0123456789", "0123456789", std::string("/:.e") + '\0'},
  };
  for (const auto& c : cases) {
    for (std::size_t length = 0; length < 300; ++length) {  // past a few 128-byte steps
      for (const char stop : c.stops) {
        std::string text;
        for (std::size_t i = 0; i < length; ++i) text.push_back(c.fill[i % c.fill.size()]);
        text.push_back(stop);
        text += "00000000";                    // past the stop: ignored
        text.append(kRunScanSlack + 1, '\0');  // the guaranteed slack
        ASSERT_EQ(run_length(text.c_str(), c.run), std::strspn(text.c_str(), c.members))
            << c.members << " run of " << length << " stopped by byte " << int{stop};
      }
    }
  }
}

/// find_byte gives the first match, or the size where there is none, at every position.
void expect_first_match_found() {
  for (std::size_t size = 0; size < 100; ++size) {
    for (std::size_t at = 0; at <= size; ++at) {  // at == size: not there
      std::string text(size, '\x1B');
      if (at < size) text[at] = '\x1A';
      if (at + 1 < size) text[at + 1] = '\x1A';  // only the first counts
      ASSERT_EQ(find_byte(text.data(), size, '\x1A'), at) << "size " << size;
    }
  }
}

TEST(FindByte, FindsWhatMemchrFinds) {
  choose_the_vector_scans();
  expect_first_match_found();
}

TEST(VectorScans, AreChosenAfterALongRunWhereTheCpuHasThem) {
  // The CPU's answer as the compiler's own check gives it: a wrong test of the CPU leaves
  // the vector scans unused (every result the same, only slower) or takes them where an
  // instruction is missing (qemu's SandyBridge model, in program_test, shows that).
  EXPECT_FALSE(vector_scans_chosen() && !kVectorScansEverywhere) << "before any long run";
  // Short runs and searches never ask the CPU (CPUID is slow in a virtual machine).
  std::string short_run(10, ' ');
  short_run.append(kRunScanSlack + 1, '\0');
  EXPECT_EQ(run_length(short_run.c_str(), ByteRun::white_space), 10U);
  EXPECT_EQ(find_byte(short_run.c_str(), 10, 'x'), 10U);
  EXPECT_FALSE(vector_scans_chosen() && !kVectorScansEverywhere) << "after short ones";
  choose_the_vector_scans();
#if defined(__x86_64__)
  __builtin_cpu_init();
  EXPECT_EQ(vector_scans_chosen(), __builtin_cpu_supports("avx2") != 0);
#elif defined(__aarch64__)
  EXPECT_TRUE(vector_scans_chosen());
#else
  EXPECT_FALSE(vector_scans_chosen());
#endif
}

TEST(FindByte, FindsWhatMemchrFindsBeforeTheVectorScansAreChosen) {
  // Short searches alone never ask the CPU: the C library's memchr does them (CTest runs
  // each test in a process of its own, so no other test has chosen for this one).
  expect_first_match_found();
}

}  // namespace
}  // namespace rectangle
