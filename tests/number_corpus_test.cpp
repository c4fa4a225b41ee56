// Every text in the decimal corpus (tests/data/parse-number-fxx) that has the form of a number
// is taken whole and reads as the correctly rounded single-precision value listed beside it;
// the texts in other forms (hexadecimal, inf) are left aside. The same holds for the decimal
// cases of other parsers' test tables (tests/data/peer-cases).

#include <cfloat>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "number_input.hpp"
#include "test_streams.hpp"
#include "text_compare.hpp"

namespace rectangle {
namespace {

using testing::bits_of;
using testing::StringSource;

constexpr std::uint32_t kPositiveInfinity = 0x7f800000;
constexpr std::uint32_t kNegativeInfinity = 0xff800000;

/// Whether `text` is all one number of the form [+-] digits [. digits] [(e|E) [+-] digits],
/// with a mantissa digit and, after an exponent mark, an exponent digit: such a text must be
/// taken whole. Written apart from the scanner, so each checks the other.
bool has_number_form(std::string_view text) {
  std::size_t at = 0;
  const auto digits = [&] {
    const std::size_t from = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    return at - from;
  };
  const auto sign = [&] {
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  };
  sign();
  std::size_t mantissa = digits();
  if (at < text.size() && text[at] == '.') {
    ++at;
    mantissa += digits();
  }
  if (mantissa == 0) return false;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    sign();
    if (digits() == 0) return false;
  }
  return at == text.size();
}

/// The block storage, shared by the reads one after another, as the program has one.
InputBuffer::Storage g_storage;

/// Reads `text` as the program reads a number and counts how it compares with `expected`, the
/// single-precision bits of its correctly rounded value (infinity's when it overflows: the
/// program then keeps the largest finite value of that sign and fails the read).
struct Tally {
  int checked = 0;
  int mismatches = 0;

  void check(const std::string& source, const std::string& text, std::uint32_t expected) {
    StringSource bytes(text);
    InputBuffer buffer(bytes, nullptr, g_storage);
    NumberInput input(buffer);
    const std::optional<float> value = input.read_float();
    const bool taken_whole = value && buffer.peek() == -1;
    const bool incomplete = input.failed() && value == 0.0f;
    if (!taken_whole || incomplete) {
      if (has_number_form(text) && ++mismatches <= 20) {
        ADD_FAILURE() << source << ": " << text.substr(0, 80)
                      << " has the form of a number but was not read whole";
      }
      return;
    }

    ++checked;
    const bool overflow = expected == kPositiveInfinity || expected == kNegativeInfinity;
    const std::uint32_t wanted =
        overflow ? bits_of(expected == kPositiveInfinity ? FLT_MAX : -FLT_MAX) : expected;
    if (bits_of(*value) != wanted || input.failed() != overflow) {
      if (++mismatches <= 20) {
        ADD_FAILURE() << source << ": " << text.substr(0, 80) << " read as " << std::hex
                      << bits_of(*value) << (input.failed() ? " (failed)" : "") << ", expected "
                      << wanted;
      }
    }
  }
};

TEST(NumberCorpus, EveryNumberIsTakenWholeAndRoundsLikeTheCorpus) {
  const std::filesystem::path folder = RECTANGLE_NUMBER_CORPUS;
  Tally tally;
  for (const char* name :
       {"exhaustive-float16.txt", "freetype-2-7.txt", "google-wuffs.txt", "lemire-fast-float.txt",
        "more-test-cases.txt", "tencent-rapidjson.txt"}) {
    const std::filesystem::path path = folder / name;
    std::ifstream file(path);
    ASSERT_TRUE(file.is_open()) << path << " is missing: the corpus travels with the code";
    std::string line;
    while (std::getline(file, line)) {
      // "HHHH FFFFFFFF DDDDDDDDDDDDDDDD text": single-precision bits in columns 5 to 12.
      if (line.size() < 32) continue;
      tally.check(name, line.substr(31),
                  static_cast<std::uint32_t>(std::stoul(line.substr(5, 8), nullptr, 16)));
    }
  }
  EXPECT_EQ(tally.mismatches, 0);
  EXPECT_GT(tally.checked, 40000) << "the corpus should give tens of thousands of usable texts";
  RecordProperty("checked", tally.checked);
}

// The decimal cases of other parsers' own test tables (tests/data/peer-cases), each with the
// value its source gives. Every one of them is a decimal number, so every one must be read.
TEST(NumberCorpus, PeerParsersCasesReadAsTheirSourcesSay) {
  const std::filesystem::path folder = RECTANGLE_PEER_CASES;
  for (const char* name :
       {"glibc-tst-strtod-round.txt", "go-strconv-atof32.txt", "rust-dec2flt.txt"}) {
    const std::filesystem::path path = folder / name;
    std::ifstream file(path);
    ASSERT_TRUE(file.is_open()) << path << " is missing: the cases travel with the code";
    Tally tally;
    int lines = 0;
    std::string line;
    while (std::getline(file, line)) {
      // "FFFFFFFF text"; a line starting with '#' names the source.
      if (line.empty() || line[0] == '#') continue;
      ++lines;
      tally.check(name, line.substr(9),
                  static_cast<std::uint32_t>(std::stoul(line.substr(0, 8), nullptr, 16)));
    }
    EXPECT_EQ(tally.mismatches, 0) << name;
    EXPECT_EQ(tally.checked, lines) << name << ": every case is a decimal number";
    EXPECT_GT(lines, 20) << name;
  }
}

}  // namespace
}  // namespace rectangle
