// Compile-time conversion of UTF-8 literals into Windows-1251 bytes, so that the program's
// texts read as Russian in the source and leave the binary as single-byte Cyrillic.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace rectangle {

/// A UTF-8 string literal that can be a template argument, so its bytes are known at compile time.
template <std::size_t N>
struct Utf8Literal {
  char8_t chars[N]{};

  /// Copies the literal, its terminating NUL included.
  consteval Utf8Literal(const char8_t (&text)[N]) {  // NOLINT: implicit by design
    for (std::size_t i = 0; i < N; ++i) chars[i] = text[i];
  }
};

namespace detail {

/// Decodes the UTF-8 sequence that starts at text[i] and moves i past it.
consteval char32_t next_code_point(const char8_t* text, std::size_t& i) {
  const char32_t lead = text[i++];
  if (lead < 0x80) return lead;
  int continuation = 0;
  char32_t code_point = 0;
  if ((lead & 0xE0) == 0xC0) {
    continuation = 1;
    code_point = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    continuation = 2;
    code_point = lead & 0x0F;
  } else {
    throw "unsupported UTF-8 sequence in a program text";
  }
  for (; continuation > 0; --continuation) {
    const char32_t next = text[i++];
    if ((next & 0xC0) != 0x80) throw "broken UTF-8 sequence in a program text";
    code_point = (code_point << 6) | (next & 0x3F);
  }
  return code_point;
}

/// The Windows-1251 byte of a code point; a character outside ASCII and the Russian alphabet
/// stops the compilation rather than turning into a wrong byte.
consteval char cp1251_byte(char32_t code_point) {
  if (code_point < 0x80) return static_cast<char>(code_point);
  if (code_point >= 0x410 && code_point <= 0x44F) {  // А..я in alphabet order
    return static_cast<char>(0xC0 + (code_point - 0x410));
  }
  if (code_point == 0x401) return static_cast<char>(0xA8);  // Ё
  if (code_point == 0x451) return static_cast<char>(0xB8);  // ё
  throw "character without a Windows-1251 byte in a program text";
}

/// Number of characters in the literal, without its terminating NUL.
template <Utf8Literal Text>
consteval std::size_t character_count() {
  std::size_t count = 0;
  for (std::size_t i = 0; Text.chars[i] != 0; ++count) next_code_point(Text.chars, i);
  return count;
}

template <Utf8Literal Text>
consteval std::array<char, character_count<Text>()> encode_cp1251() {
  std::array<char, character_count<Text>()> bytes{};
  std::size_t i = 0;
  for (char& byte : bytes) byte = cp1251_byte(next_code_point(Text.chars, i));
  return bytes;
}

/// Storage for each converted text; one object per distinct literal.
template <Utf8Literal Text>
inline constexpr auto cp1251_storage = encode_cp1251<Text>();

}  // namespace detail

/// The Windows-1251 bytes of a UTF-8 literal, converted at compile time.
template <Utf8Literal Text>
consteval std::string_view cp1251() {
  return {detail::cp1251_storage<Text>.data(), detail::cp1251_storage<Text>.size()};
}

}  // namespace rectangle
