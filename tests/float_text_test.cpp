// The six-digit general format, for both exponent widths.

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "float_text.hpp"

namespace rectangle {
namespace {

// One value with the text it must give at each exponent width. The format tests below are tables
// of these rows, which check_all runs through format_float at both widths; the last test checks
// how a setting's text selects the width.
struct FormatCase {
  double value;
  const char* three_digits;  // default exponent width
  const char* two_digits;    // nullptr: same text as with three
};

// Copies the characters while the temporary FloatText still exists, so the returned string does
// not depend on its lifetime.
std::string formatted(double value, ExponentWidth width) {
  return std::string(format_float(value, width).view());
}

void check_all(const std::vector<FormatCase>& cases) {
  for (const FormatCase& c : cases) {
    // Names the row in a failure message, since every row fails at the same source lines.
    SCOPED_TRACE(c.three_digits);
    EXPECT_EQ(formatted(c.value, ExponentWidth::three), c.three_digits);
    EXPECT_EQ(formatted(c.value, ExponentWidth::two), c.two_digits ? c.two_digits : c.three_digits);
  }
}

// The f-suffixed values widen to doubles slightly off the decimal written; rounding to six digits
// hides that. 123456 (exponent 5) and 0.0001 (exponent -4) are the edges of plain notation.
TEST(FormatFloat, PlainNotationWithoutTrailingZeros) {
  check_all({
      {15, "15", nullptr},
      {0, "0", nullptr},
      {10, "10", nullptr},
      {2.5, "2.5", nullptr},
      {0.006f, "0.006", nullptr},
      {0.02f, "0.02", nullptr},
      {0.6f, "0.6", nullptr},
      {202.125, "202.125", nullptr},
      {123456, "123456", nullptr},
      {0.0001, "0.0001", nullptr},
      {0.000123456, "0.000123456", nullptr},
      {-6, "-6", nullptr},
      {1.0 / 3, "0.333333", nullptr},
  });
}

// The width is a minimum: 1e6 is padded to "006" or "06", while 1e100 needs three digits at either
// width.
TEST(FormatFloat, ExponentNotationOutsideMinusFourToSix) {
  check_all({
      {1e6, "1e+006", "1e+06"},
      {4e6, "4e+006", "4e+06"},
      {1e12f, "1e+012", "1e+12"},
      {4e20f, "4e+020", "4e+20"},
      {2e-6f, "2e-006", "2e-06"},
      {0.00001, "1e-005", "1e-05"},
      {1234567, "1.23457e+006", "1.23457e+06"},
      {FLT_MAX, "3.40282e+038", "3.40282e+38"},
      {0x1p-149, "1.4013e-045", "1.4013e-45"},
      {-0x1p-149, "-1.4013e-045", "-1.4013e-45"},
      {1e100, "1e+100", "1e+100"},
  });
}

// Notation follows the rounded value: 999999.5 becomes 1.00000e6 and switches to an exponent,
// while 0.000099999951 rounds up to 1e-4 and stays plain. The 0x1p-40 offsets survive only in
// double, so narrowing to float would turn them back into ties.
TEST(FormatFloat, RoundsExactlyWithTiesToTheEvenDigit) {
  check_all({
      {100.0625, "100.062", nullptr},  // exact tie, 2 is even
      {100.1875, "100.188", nullptr},  // exact tie, 8 is even
      {0.1f, "0.1", nullptr},          // 0.100000001490116...
      {999999.5, "1e+006", "1e+06"},   // rounding moves the exponent, and the notation
      {999999.4, "999999", nullptr},
      {0.000099999951, "0.0001", nullptr},
      {0.00009999994, "9.99999e-005", "9.99999e-05"},
      {100.0625 + 0x1p-40, "100.063", nullptr},  // just past the tie
      {100.1875 - 0x1p-40, "100.187", nullptr},  // just short of the tie
  });
}

// Negative zero and infinity keep their sign, but a NaN loses it.
TEST(FormatFloat, SignsAndValuesThatAreNotNumbers) {
  check_all({
      {-0.0, "-0", nullptr},
      {std::numeric_limits<double>::infinity(), "inf", nullptr},
      {-std::numeric_limits<double>::infinity(), "-inf", nullptr},
      {std::numeric_limits<double>::quiet_NaN(), "nan", nullptr},
      {-std::numeric_limits<double>::quiet_NaN(), "nan", nullptr},
  });
}

// Only the first character counts: "2x" selects two digits, while the leading space in " 2" is not
// skipped.
TEST(ExponentWidth, TwoDigitsOnlyWhenTheVariableStartsWithZeroOneOrTwo) {
  const struct {
    const char* value;
    ExponentWidth width;
  } cases[] = {
      {nullptr, ExponentWidth::three}, {"", ExponentWidth::three},    {"0", ExponentWidth::two},
      {"1", ExponentWidth::two},       {"2", ExponentWidth::two},     {"2x", ExponentWidth::two},
      {"3", ExponentWidth::three},     {"9", ExponentWidth::three},   {" 2", ExponentWidth::three},
      {"-1", ExponentWidth::three},    {"two", ExponentWidth::three},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(exponent_width_for(c.value), c.width) << (c.value ? c.value : "(unset)");
  }
}

}  // namespace
}  // namespace rectangle
