// Reading numbers: which text is taken, the value it rounds to, what stays unread and the
// stream state afterwards. Every case runs with the input arriving whole and a byte at a
// time, so block boundaries fall everywhere.

#include <cfloat>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "number_input.hpp"
#include "test_streams.hpp"
#include "text_compare.hpp"

namespace rectangle {
namespace {

using testing::bits_of;
using testing::drain;
using testing::StringSource;

// The values index kNames in PrintTo, so the order here and the order there must stay the same.
enum class State { good, fail, eof, fail_eof };

/// A failure names the state, where GoogleTest would show its bytes.
void PrintTo(State state, std::ostream* out) {
  // A state added to the enum needs its name here too, or the index below runs past the end of the
  // array.
  constexpr std::string_view kNames[] = {"good", "fail", "eof", "fail_eof"};
  *out << kNames[static_cast<std::size_t>(state)];
}

std::string repeat(std::string_view piece, std::size_t times) {
  std::string text;
  text.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) text.append(piece);
  return text;
}

// One read on fresh input: the text, then what the first read_float must return and leave behind.
struct ReadCase {
  std::string input;
  std::optional<float> value;  // nullopt: the read gives no value
  // Includes the character that stopped the scan: "5\n" leaves "\n", since a separator after the
  // number is not consumed.
  std::string unread;
  State state;
};

// Cuts the text at 60 characters, because some cases are 100000 characters and longer and would
// swamp the failure message.
std::string describe(const ReadCase& c) {
  return "input \"" + (c.input.size() > 60 ? c.input.substr(0, 60) + "..." : c.input) + "\"";
}

void check_read(const ReadCase& c, std::size_t chunk) {
  SCOPED_TRACE(describe(c) + ", chunk " + std::to_string(chunk));
  StringSource source(c.input, chunk);
  testing::OwnedInput owned(source);
  InputBuffer& buffer = owned.buffer();
  NumberInput input(buffer);
  const std::optional<float> value = input.read_float();
  // The two flags are independent. "5" ends without failing, because only the end of input shows
  // that the number is complete; "1e39" both overflows and ends.
  const State state = input.failed() ? (input.ended() ? State::fail_eof : State::fail)
                                     : (input.ended() ? State::eof : State::good);
  EXPECT_EQ(state, c.state);
  // The assertion leaves check_read on a mismatch, so below it either both optionals hold a value
  // or neither does, and *c.value can be read whenever value is set.
  ASSERT_EQ(value.has_value(), c.value.has_value());
  if (value) {
    // Bits are compared because 0.0f == -0.0f, so a lost sign on "-0" would pass an ordinary
    // comparison.
    EXPECT_EQ(bits_of(*value), bits_of(*c.value)) << *value << " vs " << *c.value;
  }
  EXPECT_EQ(drain(buffer), c.unread);
}

// A fatal assertion returns from check_read only, so the remaining cases and the other chunk size
// still run.
void check_all(const std::vector<ReadCase>& cases) {
  for (const ReadCase& c : cases) {
    check_read(c, InputBuffer::kBlockSize);
    check_read(c, 1);
  }
}

constexpr float kMax = FLT_MAX;

TEST(ReadFloat, PlainNumbers) {
  check_all({
      {"5", 5.0f, "", State::eof},
      {"5\n", 5.0f, "\n", State::good},
      {" \t\n\v\f\r42 ", 42.0f, " ", State::good},
      {"\n\n\n3\n", 3.0f, "\n", State::good},
      {"+7 ", 7.0f, " ", State::good},
      {"-2.5x", -2.5f, "x", State::good},
      {"007 ", 7.0f, " ", State::good},
      {".5 ", 0.5f, " ", State::good},
      {"5. ", 5.0f, " ", State::good},
      {"1.e2 ", 100.0f, " ", State::good},
      {"1E+2 ", 100.0f, " ", State::good},
      {"25e-1 ", 2.5f, " ", State::good},
      {"0.1 ", 0x1.99999ap-4f, " ", State::good},
      {"5 3", 5.0f, " 3", State::good},
      {"1e000000000000000000000000000001 ", 10.0f, " ", State::good},
  });
}

// The longest prefix that is a number is taken and the rest is no error: "1e5.3" stops at the
// point, since an exponent has no fraction, and "0x10" is the number 0 followed by "x10". The case
// with a NUL gives its length, as the string would otherwise end there.
TEST(ReadFloat, ScanStopsWhereTheGrammarEnds) {
  check_all({
      {"1.5.3", 1.5f, ".3", State::good},
      {"1e5.3", 1e5f, ".3", State::good},
      {"1e5e3", 1e5f, "e3", State::good},
      {"0x10", 0.0f, "x10", State::good},
      {"2,5", 2.0f, ",5", State::good},
      {"5abc", 5.0f, "abc", State::good},
      {"1+2", 1.0f, "+2", State::good},
      {std::string("1\0 2", 4), 1.0f, std::string("\0 2", 3), State::good},
      {"7\xE0", 7.0f, "\xE0", State::good},
  });
}

// These give 0 and not nullopt, because something other than white space was met. What was scanned
// is not put back: "1e+-3" leaves just "-3". Literals such as "\xA0" "5" are split because a hex
// escape would otherwise take the 5 as one more digit.
TEST(ReadFloat, IncompleteNumbersFailWithZero) {
  check_all({
      {".", 0.0f, "", State::fail_eof},
      {"- ", 0.0f, " ", State::fail},
      {"-", 0.0f, "", State::fail_eof},
      {"+-1", 0.0f, "-1", State::fail},
      {"1e ", 0.0f, " ", State::fail},
      {"1e+ ", 0.0f, " ", State::fail},
      {"1e", 0.0f, "", State::fail_eof},
      {"1e+-3", 0.0f, "-3", State::fail},
      {".e5", 0.0f, "e5", State::fail},
      {"e5", 0.0f, "e5", State::fail},
      {"-.x", 0.0f, "x", State::fail},
      {"inf", 0.0f, "inf", State::fail},
      {"nan", 0.0f, "nan", State::fail},
      {",5", 0.0f, ",5", State::fail},
      {std::string("\0"
                   "5",
                   2),
       0.0f,
       std::string("\0"
                   "5",
                   2),
       State::fail},
      // Bytes above 7F are never white space, not even the code page's no-break space.
      {"\xA0"
       "5",
       0.0f,
       "\xA0"
       "5",
       State::fail},
      {"\x85"
       "5",
       0.0f,
       "\x85"
       "5",
       State::fail},
  });
}

// White space is consumed in full even though no number follows.
TEST(ReadFloat, EndOfInputBeforeANumberGivesNoValue) {
  check_all({
      {"", std::nullopt, "", State::fail_eof},
      {" \n\r\n\t ", std::nullopt, "", State::fail_eof},
      {repeat(" ", 200000), std::nullopt, "", State::fail_eof},
  });
}

// Floats from 2^24 to 2^25 are 2 apart, so 16777217 lies midway between 16777216 and 16777218, and
// the even significand wins. A single 1 after hundreds of zeros lifts the value off the tie and
// must round it up, so no digit may be dropped without a trace, however far along it stands.
TEST(ReadFloat, RoundsToNearestWithTiesToEven) {
  const std::string one_and_half_ulp = "1.000000059604644775390625";  // 1 + 2^-24, a tie
  check_all({
      {"16777217 ", 0x1p+24f, " ", State::good},         // tie, down to even
      {"16777219 ", 0x1.000004p+24f, " ", State::good},  // tie, up to even
      {one_and_half_ulp + " ", 1.0f, " ", State::good},
      {one_and_half_ulp + repeat("0", 500) + " ", 1.0f, " ", State::good},
      {one_and_half_ulp + repeat("0", 500) + "1 ", 0x1.000002p+0f, " ", State::good},
      {"1.0000000596046447753906249" + repeat("9", 500) + " ", 1.0f, " ", State::good},
      {"16777217" + repeat("0", 300) + "e-300 ", 0x1p+24f, " ", State::good},
      {"16777217" + repeat("0", 300) + "1e-301 ", 0x1.000002p+24f, " ", State::good},
  });
}

// FLT_MAX is 2^128 - 2^104 and the next step would be 2^128. Below their midpoint a value rounds
// down to FLT_MAX and is good; the midpoint itself ties to the even 2^128, which is overflow.
// Overflow yields the largest finite value with the number's sign, plus failure, and not infinity.
TEST(ReadFloat, OverflowEdgeAtTheMidpointBelowTwoTo128) {
  const std::string midpoint = "340282356779733661637539395458142568448";  // 2^128 - 2^103
  check_all({
      {"3.4028235e38 ", kMax, " ", State::good},
      {"340282356779733661637539395458142568447." + repeat("9", 300) + " ", kMax, " ", State::good},
      {midpoint + " ", kMax, " ", State::fail},
      {midpoint + ".000000000000000000001 ", kMax, " ", State::fail},
      {"-" + midpoint + " ", -kMax, " ", State::fail},
      {"1e39", kMax, "", State::fail_eof},
      {"-1e39 5", -kMax, " 5", State::fail},
      {"1e99999999999999999999999999999 ", kMax, " ", State::fail},
  });
}

// Underflow, unlike overflow, is no failure: the state stays good even when the result is zero,
// and the sign is kept. A zero significand gives zero whatever its exponent, so "0e999..." does
// not overflow.
TEST(ReadFloat, TinyValuesBecomeSubnormalsOrSignedZero) {
  check_all({
      {"1e-45 ", 0x1p-149f, " ", State::good},
      {"1.17549435e-38 ", 0x1p-126f, " ", State::good},
      {"1.1754942e-38 ", 0x1.fffffcp-127f, " ", State::good},
      // 2^-150 is the tie between zero and the smallest subnormal.
      {"7.00649232162408535461864791644958065640130970938257885878534141944895541342930300743"
       "319094181060791015625e-46 ",
       0.0f, " ", State::good},
      {"7.006492321624085354618647916449580656401309709382578858785341419448955413429303007433"
       "19094181060791015625000000001e-46 ",
       0x1p-149f, " ", State::good},
      {"-1e-50 ", -0.0f, " ", State::good},
      {"-0 ", -0.0f, " ", State::good},
      {"1e-99999999999999999999999999999 ", 0.0f, " ", State::good},
      {"0e999999999999999999999999999999 ", 0.0f, " ", State::good},
  });
}

// The exponent may only be judged together with the position of the first nonzero digit: 100000
// zeros after the point and then 15 make 1.5e-100001, which e100001 brings back to 1.5. Limiting
// either part too early would give zero or overflow. An exponent of zeros alone is complete, hence
// 7.
TEST(ReadFloat, LeadingZerosBalanceHugeExponents) {
  check_all({
      {std::string("0.") + repeat("0", 1000) + "1e1001 ", 1.0f, " ", State::good},
      {"1" + repeat("0", 1000) + "e-1000 ", 1.0f, " ", State::good},
      {std::string("0.") + repeat("0", 100000) + "15e100001 ", 1.5f, " ", State::good},
      {repeat("0", 100000) + "3 ", 3.0f, " ", State::good},
      // Leading zeros in the exponent, across block boundaries, then its digits.
      {"1e" + repeat("0", 100000) + "1 ", 10.0f, " ", State::good},
      {"1e-" + repeat("0", 100000) + "1 ", 0.1f, " ", State::good},
      {"0e" + repeat("0", 100000) + "7 ", 0.0f, " ", State::good},
      {"1e+" + repeat("0", 100000) + "99999999999999999999 ", kMax, " ", State::fail},
      {"7e" + repeat("0", 100000), 7.0f, "", State::eof},
  });
}

// Both reads share one NumberInput, so the state left by the first decides whether the second
// runs. "0x10" stays good after its 0, so the second read does run and fails on the x with 0;
// after "5" the end is already reached and the second gives nothing.
TEST(ReadFloat, LaterReadsAfterAFailureOrTheEndAreSkipped) {
  struct Sequence {
    std::string input;
    std::optional<float> first, second;
  };
  for (const Sequence& s : std::vector<Sequence>{
           {"5 3", 5.0f, 3.0f},
           {"5", 5.0f, std::nullopt},
           {"x 3", 0.0f, std::nullopt},
           {"1e39 3", kMax, std::nullopt},
           {"0x10", 0.0f, 0.0f},  // the second read fails on the x
           {"", std::nullopt, std::nullopt},
       }) {
    SCOPED_TRACE("input \"" + s.input + "\"");
    StringSource source(s.input);
    testing::OwnedInput owned(source);
    NumberInput input(owned.buffer());
    EXPECT_EQ(input.read_float(), s.first);
    // Counted after the first read, so that the comparison below covers the second alone.
    const int reads_before = source.reads();
    EXPECT_EQ(input.read_float(), s.second);
    // A second read that is expected to give a value may need the source, as "5 3" does to find
    // the end after the 3, so the count is checked for skipped reads only.
    if (!s.second) {
      EXPECT_EQ(source.reads(), reads_before) << "a skipped read must not touch the input";
    }
    // By now each sequence has failed or reached its end, so a third read gives nothing in all of
    // them.
    EXPECT_EQ(input.read_float(), std::nullopt);
    // A read past the end fails, as a stream's does, whatever came before it.
    EXPECT_TRUE(input.failed());
  }
}

}  // namespace
}  // namespace rectangle
