// In every test program of the support library: a fatal failure ends the whole test, even
// where an ASSERT stands in a helper it calls, as GoogleTest's documents suggest. Otherwise a
// dialogue that never reaches its prompt (a changed message) would go on through every
// later step and wait out each step's deadline, in each row of a table: minutes, where the
// failure itself is known at once.
#include <gtest/gtest.h>

namespace {

class FatalFailuresEndTheTest : public ::testing::EmptyTestEventListener {
  void OnTestPartResult(const ::testing::TestPartResult& result) override {
    if (result.type() == ::testing::TestPartResult::kFatalFailure) {
      throw ::testing::AssertionException(result);
    }
  }
};

[[maybe_unused]] const bool registered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new FatalFailuresEndTheTest);
  return true;
}();

}  // namespace
