/*
 * Converts texts between UTF-8 and other encodings and builds the failure messages of same_text.
 * Two hand-written converters handle Windows-1251 by arithmetic on letter codes; the rest opens an
 * iconv converter for each call. On a difference, same_text makes short excerpts with
 * whole_letters and readable_text, then adds both full texts unless first_time_shown has met the
 * same pair of excerpts. What has been shown is the only state kept between calls: a set in this
 * process and, where a folder is named, marker files shared with other processes.
 */
#include "text_compare.hpp"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <iconv.h>
#include <unistd.h>

namespace rectangle {

// GoogleTest finds PrintTo by argument-dependent lookup, so the overloads must stay in the
// namespace of their enums.
void PrintTo(ExponentWidth width, std::ostream* out) {
  *out << (width == ExponentWidth::two ? "ExponentWidth::two" : "ExponentWidth::three");
}

void PrintTo(ScanStatus status, std::ostream* out) {
  // With no default, a value outside the named ones leaves the switch and is printed as its
  // number.
  switch (status) {
    case ScanStatus::number:
      *out << "ScanStatus::number";
      return;
    case ScanStatus::no_digits:
      *out << "ScanStatus::no_digits";
      return;
    case ScanStatus::missing_exponent_digits:
      *out << "ScanStatus::missing_exponent_digits";
      return;
    case ScanStatus::no_input:
      *out << "ScanStatus::no_input";
      return;
  }
  *out << "ScanStatus(" << static_cast<int>(status) << ")";
}

}  // namespace rectangle

namespace rectangle::testing {

std::string cp1251_from_utf8(std::string_view utf8) {
  std::string bytes;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    if (lead < 0x80) {
      bytes.push_back(static_cast<char>(lead));
      continue;
    }
    // Accepts only the lead byte of a two-byte character, and refuses one that ends the text
    // before ++i below could step past the end.
    if ((lead & 0xE0) != 0xC0 || i + 1 == utf8.size()) throw std::invalid_argument("not Russian");
    // Five bits come from the lead byte and six from the next: D0 90 gives 0x10 << 6 | 0x10 =
    // 0x410, the letter А.
    const unsigned code = ((lead & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3Fu);
    // А to я run without a gap in both encodings, so one offset serves: 0x44F becomes 0xFF. Ё and
    // ё lie outside that run and are mapped singly.
    if (code >= 0x410 && code <= 0x44F) {
      bytes.push_back(static_cast<char>(code - 0x410 + 0xC0));
    } else if (code == 0x401 || code == 0x451) {
      bytes.push_back(code == 0x401 ? '\xA8' : '\xB8');
    } else {
      throw std::invalid_argument("not a Russian letter");
    }
  }
  return bytes;
}

std::string utf8_from_cp1251(std::string_view bytes) {
  std::string utf8;
  for (const char byte : bytes) {
    const auto code = static_cast<unsigned char>(byte);
    unsigned letter = code;
    if (code >= 0xC0) {
      letter = 0x410 + code - 0xC0;
    } else if (code == 0xA8 || code == 0xB8) {
      letter = code == 0xA8 ? 0x401 : 0x451;
    } else if (code >= 0x80) {
      throw std::invalid_argument("not Russian");
    }
    if (letter < 0x80) {
      utf8.push_back(static_cast<char>(letter));
    } else {
      // Two bytes are enough, since the largest letter here is 0x451, below 0x800. Ё, 0x401,
      // becomes D0 81.
      utf8.push_back(static_cast<char>(0xC0 | (letter >> 6)));
      utf8.push_back(static_cast<char>(0x80 | (letter & 0x3F)));
    }
  }
  return utf8;
}

std::optional<std::string> iconv_converted(const char* to, const char* from,
                                           std::string_view bytes) {
  const iconv_t converter = iconv_open(to, from);
  if (converter == reinterpret_cast<iconv_t>(-1)) throw std::invalid_argument(to);
  // Room for each byte to become a four-byte character, plus a four-byte byte order mark, as
  // UTF-32 may need.
  std::string converted(bytes.size() * 4 + 4, '\0');
  char* in = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  char* out = converted.data();
  std::size_t out_left = converted.size();
  const std::size_t result = iconv(converter, &in, &in_left, &out, &out_left);
  iconv_close(converter);
  // Any failure drops the part already converted, an incomplete character at the end included. The
  // converter is closed by now on either path.
  if (result == static_cast<std::size_t>(-1)) return std::nullopt;
  // out_left is the unused room: three Russian letters from Windows-1251 to UTF-8 leave 10 of 16
  // bytes, so 6 stay.
  converted.resize(converted.size() - out_left);
  return converted;
}

std::string encoded_from_utf8(const char* codeset, std::string_view utf8) {
  std::optional<std::string> encoded = iconv_converted(codeset, "UTF-8", utf8);
  if (!encoded) throw std::invalid_argument(codeset);
  return *encoded;
}

std::string readable_text(std::string_view bytes, const char* codeset) {
  const iconv_t converter = iconv_open("UTF-8", codeset);
  if (converter == reinterpret_cast<iconv_t>(-1)) throw std::invalid_argument(codeset);
  std::string text;
  char utf8[8];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char byte = bytes[i];
    if (byte == '\r' || byte == '\t') {
      text += byte == '\r' ? "\\r" : "\\t";
      continue;
    }
    // One byte at a time: every text here is in a single-byte encoding or in UTF-8, whose
    // characters iconv takes once their last byte has come.
    std::size_t end = i + 1;
    char* out = utf8;
    std::size_t out_left = sizeof utf8;
    char* in = const_cast<char*>(bytes.data() + i);
    std::size_t in_left = 1;
    std::size_t result = iconv(converter, &in, &in_left, &out, &out_left);
    // EINVAL means an incomplete character, so the attempt restarts at its first byte with one
    // byte more. For D0 90 in UTF-8 the first call fails and the second takes both.
    while (result == static_cast<std::size_t>(-1) && errno == EINVAL && end < bytes.size()) {
      in = const_cast<char*>(bytes.data() + i);
      in_left = ++end - i;
      result = iconv(converter, &in, &in_left, &out, &out_left);
    }
    if (result == static_cast<std::size_t>(-1)) {
      // Puts the converter back in its initial state, so that a refused byte cannot affect the
      // next one. Only that byte is escaped; those after it are tried again on their own.
      iconv(converter, nullptr, nullptr, nullptr, nullptr);
      char escaped[8];
      // Without the cast a negative char would be widened with its sign and print as FFFFFFD0
      // instead of D0.
      std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(byte));
      text += escaped;
      continue;
    }
    text.append(utf8, static_cast<std::size_t>(out - utf8));
    i = end - 1;
  }
  iconv_close(converter);
  return text;
}

namespace {

/// The bytes of `text` from `start` to `end` (or its end), less the first bytes of a letter
/// that `end` would cut in two where `codeset` is UTF-8 (in a single-byte codeset every byte
/// is a whole letter): an excerpt that stops on a whole letter.
std::string_view whole_letters(std::string_view text, std::size_t start, std::size_t end,
                               std::string_view codeset) {
  end = std::min(end, text.size());
  if (codeset == "UTF-8" || codeset == "utf-8") {
    // A byte of the form 10xxxxxx at `end` belongs to a letter begun earlier, so `end` moves back
    // to that letter's lead byte. In D0 90 D0 91, an end of 3 becomes 2.
    while (end > start && end < text.size() &&
           (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
      --end;
    }
  }
  return text.substr(start, end - start);
}

}  // namespace

namespace {

/// Whether a difference is shown for the first time: in this test program, and in the whole
/// test run where RECTANGLE_TEST_DIFFERENCES names a folder for the run (the test presets
/// give one, which make check and make test empty first). A table whose every row differs
/// in the same place, as after a changed message, shows the texts in full once.
bool first_time_shown(const std::string& difference) {
  static std::set<std::string> shown;
  // Asking also records the difference, so a second call with the same text returns false.
  if (!shown.insert(difference).second) return false;
  const char* folder = std::getenv("RECTANGLE_TEST_DIFFERENCES");
  if (folder == nullptr || *folder == '\0') return true;
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  const std::string marker =
      std::string(folder) + "/" + std::to_string(std::hash<std::string>{}(difference));
  // O_EXCL lets just one process create the marker, even when several fail at the same moment.
  const int fd = open(marker.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  // Only an existing marker means "shown before". Any other error, such as a folder that could not
  // be made, leads to showing the texts in full.
  if (fd < 0) return errno != EEXIST;
  close(fd);
  return true;
}

}  // namespace

::testing::AssertionResult same_text(std::string_view expected, std::string_view actual,
                                     const char* codeset) {
  if (expected == actual) return ::testing::AssertionSuccess();
  // The four-iterator form stops at the end of the shorter text: "ab" against "abc" differs at
  // byte 2.
  const auto [at, unused] =
      std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end());
  const std::size_t position = static_cast<std::size_t>(at - expected.begin());
  const std::string_view before = expected.substr(0, position);
  const std::size_t line_start = before.rfind('\n') + 1;  // 0 on the first line
  const auto context = [&](std::string_view text) {
    if (line_start > text.size()) return std::string();
    // The excerpt runs from the start of the line to at most 24 bytes past the first difference.
    return readable_text(whole_letters(text, line_start, position + 24, codeset), codeset);
  };
  const std::string expected_there = context(expected);
  const std::string actual_there = context(actual);
  ::testing::AssertionResult failure = ::testing::AssertionFailure();
  failure << "the texts differ first at byte " << position << " (line "
          << std::count(before.begin(), before.end(), '\n') + 1 << ", byte "
          << position - line_start + 1 << " of the line); there, expected\n  " << expected_there
          << "\nbut got\n  " << actual_there;
  // The zero byte keeps the two excerpts apart in the key. The position is not part of it, so
  // equal excerpts on different lines count as the same difference.
  if (!first_time_shown(expected_there + '\0' + actual_there)) {
    return failure << "\n(the same difference as an earlier failure, where the texts are shown "
                      "in full)";
  }
  return failure << "\nexpected in full (" << expected.size() << " bytes):\n"
                 << readable_text(expected, codeset) << "\ngot in full (" << actual.size()
                 << " bytes):\n"
                 << readable_text(actual, codeset);
}

// Equal bits make a NaN match itself, which == would deny.
std::uint32_t bits_of(float value) { return std::bit_cast<std::uint32_t>(value); }

}  // namespace rectangle::testing
