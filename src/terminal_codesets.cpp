#include "terminal_codesets.hpp"

#include <array>
#include <cstdint>
#include <utility>

namespace rectangle::codesets {
namespace {

/// A Windows-1251 byte's character in UTF-8: up to three bytes, `size` of them; none for
/// 0x98.
struct Utf8Sequence {
  std::array<char, 3> bytes{};
  std::uint8_t size = 0;
};

consteval std::array<Utf8Sequence, 128> utf8_of_upper_half() {
  std::array<Utf8Sequence, 128> sequences{};
  for (std::size_t i = 0; i < 128; ++i) {
    const char32_t point = kWindows1251Half[i];
    Utf8Sequence& sequence = sequences[i];
    if (point == 0) continue;
    if (point < 0x800) {
      sequence.bytes = {static_cast<char>(0xC0 | (point >> 6)),
                        static_cast<char>(0x80 | (point & 0x3F)), 0};
      sequence.size = 2;
    } else {
      sequence.bytes = {static_cast<char>(0xE0 | (point >> 12)),
                        static_cast<char>(0x80 | ((point >> 6) & 0x3F)),
                        static_cast<char>(0x80 | (point & 0x3F))};
      sequence.size = 3;
    }
  }
  return sequences;
}

constexpr std::array<Utf8Sequence, 128> kUtf8 = utf8_of_upper_half();

/// For each Windows-1251 byte from 0x80 on, the byte of `target` with the same character,
/// or 0 where `target` has none (no character of an upper half is below 0x80).
constexpr std::array<std::uint8_t, 128> bytes_in(const UpperHalf& target) {
  std::array<std::uint8_t, 128> bytes{};
  for (std::size_t i = 0; i < 128; ++i) {
    for (std::size_t j = 0; j < 128 && kWindows1251Half[i] != 0; ++j) {
      if (target[j] == kWindows1251Half[i]) bytes[i] = static_cast<std::uint8_t>(0x80 + j);
    }
  }
  return bytes;
}

using ByteTable = std::array<std::uint8_t, 128>;
constexpr std::size_t kCodesetCount = std::size(kCodesets);

/// bytes_in for a single-byte codeset's upper half; nothing for UTF-8, which has none.
constexpr ByteTable single_bytes_of(const UpperHalf* half) {
  return half == nullptr ? ByteTable{} : bytes_in(*half);
}

/// That of the codeset at `place` in kCodesets, each a constant of its own: all of them in
/// one evaluation would pass clang's limit on a constant's steps.
template <std::size_t place>
constexpr ByteTable kSingleBytesOf = single_bytes_of(kCodesets[place].upper_half);

template <std::size_t... places>
constexpr std::array<ByteTable, kCodesetCount> single_byte_tables(std::index_sequence<places...>) {
  return {kSingleBytesOf<places>...};
}

constexpr std::array<ByteTable, kCodesetCount> kSingleByteTables =
    single_byte_tables(std::make_index_sequence<kCodesetCount>{});

// kCodesets lists the codesets in the enum's order, so an enum value is its place there.
static_assert([] {
  for (std::size_t i = 0; i < kCodesetCount; ++i) {
    if (static_cast<std::size_t>(kCodesets[i].codeset) != i) return false;
  }
  return true;
}());

bool to_utf8(std::string_view bytes, std::string& converted) {
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      converted.push_back(c);
      continue;
    }
    const Utf8Sequence& sequence = kUtf8[byte - 0x80];
    if (sequence.size == 0) return false;
    converted.append(sequence.bytes.data(), sequence.size);
  }
  return true;
}

bool to_single_bytes(const ByteTable& table, std::string_view bytes, std::string& converted) {
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      converted.push_back(c);
      continue;
    }
    if (table[byte - 0x80] == 0) return false;
    converted.push_back(static_cast<char>(table[byte - 0x80]));
  }
  return true;
}

}  // namespace

std::string spelling_free(std::string_view name) {
  std::string plain;
  for (const char c : name) {
    if (c >= 'a' && c <= 'z') {
      plain.push_back(static_cast<char>(c - 'a' + 'A'));
    } else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      plain.push_back(c);
    }
  }
  return plain;
}

std::optional<Codeset> codeset_named(std::string_view name) {
  const std::string plain = spelling_free(name);
  for (const CodesetAlias& alias : kCodesetAliases) {
    if (plain == alias.name) return alias.codeset;
  }
  return std::nullopt;
}

bool without_cyrillic(std::string_view name) {
  // Spelling-free, as glibc's aliases for them are written (ISO_8859-1:1987, LATIN1, CP819).
  static constexpr std::string_view kNames[] = {
      "ISO88591",    "ISO885911987", "LATIN1",        "L1",
      "CP819",       "IBM819",       "ISO88592",      "ISO885921987",
      "LATIN2",      "L2",           "ISO88593",      "ISO885931988",
      "LATIN3",      "L3",           "ISO88594",      "ISO885941988",
      "LATIN4",      "L4",           "ISO88596",      "ISO885961987",
      "ARABIC",      "ISO88597",     "ISO885971987",  "ISO885972003",
      "GREEK",       "GREEK8",       "ISO88598",      "ISO885981988",
      "HEBREW",      "ISO88599",     "ISO885991989",  "LATIN5",
      "L5",          "ISO885910",    "ISO8859101992", "LATIN6",
      "L6",          "ISO885911",    "ISO885913",     "LATIN7",
      "L7",          "ISO885914",    "ISO8859141998", "LATIN8",
      "L8",          "ISO885915",    "ISO8859151998", "LATIN9",
      "LATIN0",      "ISO885916",    "ISO8859162001", "LATIN10",
      "L10",         "CP1250",       "WINDOWS1250",   "CP1252",
      "WINDOWS1252", "CP1253",       "WINDOWS1253",   "CP1254",
      "WINDOWS1254", "CP1255",       "WINDOWS1255",   "CP1256",
      "WINDOWS1256", "CP1257",       "WINDOWS1257",   "CP1258",
      "WINDOWS1258", "CP437",        "IBM437",        "437",
      "CP850",       "IBM850",       "850",           "CP852",
      "IBM852",      "852",
  };
  const std::string plain = spelling_free(name);
  for (const std::string_view known : kNames) {
    if (plain == known) return true;
  }
  return false;
}

bool from_windows_1251(Codeset codeset, std::string_view bytes, std::string& converted) {
  if (codeset == Codeset::utf8) return to_utf8(bytes, converted);
  return to_single_bytes(kSingleByteTables[static_cast<std::size_t>(codeset)], bytes, converted);
}

}  // namespace rectangle::codesets
