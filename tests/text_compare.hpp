// Exact comparisons for the tests: texts byte for byte, shown readably when they differ,
// floats bit for bit, and the program's enums by name in failure messages.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "decimal_scan.hpp"
#include "float_text.hpp"

namespace rectangle {

// Test failures name these values instead of dumping their bytes.
void PrintTo(ExponentWidth width, std::ostream* out);
void PrintTo(ScanStatus status, std::ostream* out);

}  // namespace rectangle

namespace rectangle::testing {

/// Windows-1251 bytes of UTF-8 text (ASCII and Russian letters), written apart from the
/// program's own compile-time encoder so each checks the other.
std::string cp1251_from_utf8(std::string_view utf8);
/// Windows-1251 text of ASCII and the Russian letters as UTF-8 (no iconv: the C library of
/// the in-process tests under qemu has no conversion modules); other bytes are refused.
std::string utf8_from_cp1251(std::string_view bytes);

/// `bytes` in the encoding `from` converted by iconv into the encoding `to`, or nothing
/// where iconv refuses them (a character `to` lacks); throws where iconv has no such
/// conversion.
std::optional<std::string> iconv_converted(const char* to, const char* from,
                                           std::string_view bytes);

/// UTF-8 text in the encoding `codeset`, as iconv converts it.
std::string encoded_from_utf8(const char* codeset, std::string_view utf8);

/// `bytes` (text in `codeset`) as UTF-8 a person can read: carriage returns, tabs and bytes
/// with no character in `codeset` are shown escaped (\r, \t, \xNN).
std::string readable_text(std::string_view bytes, const char* codeset = "CP1251");

/// Success if `actual` equals `expected` byte for byte; otherwise a message with the first
/// differing byte, its line and column, and both texts as readable UTF-8.
::testing::AssertionResult same_text(std::string_view expected, std::string_view actual,
                                     const char* codeset = "CP1251");

/// The bits of a float, for exact comparisons that tell -0 from 0.
std::uint32_t bits_of(float value);

}  // namespace rectangle::testing
