// The program's own tables give what the C library's iconv gives, byte for byte, for every
// Windows-1251 byte in each codeset they serve, and know the codesets by iconv's names.

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "terminal_codesets.hpp"
#include "text_compare.hpp"
#include "texts.hpp"

namespace rectangle {
namespace {

using codesets::Codeset;

/// `bytes` converted from Windows-1251 by iconv into `codeset`, or nothing where iconv
/// refuses them.
std::optional<std::string> by_iconv(const std::string& codeset, std::string_view bytes) {
  return testing::iconv_converted(codeset.c_str(), "CP1251", bytes);
}

std::optional<std::string> by_table(Codeset codeset, std::string_view bytes) {
  std::string converted;
  if (!codesets::from_windows_1251(codeset, bytes, converted)) return std::nullopt;
  return converted;
}

/// Every codeset the program knows, as the generator's table lists them, by iconv's name.
std::string iconv_name(const codesets::CodesetEntry& entry) {
  return std::string(entry.iconv_name);
}

TEST(TerminalCodesets, EqualIconvOnEveryByte) {
  for (const auto& c : codesets::kCodesets) {
    SCOPED_TRACE(iconv_name(c));
    for (int byte = 0; byte < 256; ++byte) {
      const std::string one(1, static_cast<char>(byte));
      EXPECT_EQ(by_table(c.codeset, one), by_iconv(iconv_name(c), one)) << "byte " << byte;
    }
  }
}

TEST(TerminalCodesets, EqualIconvOnTheProgramsTexts) {
  for (const auto& c : codesets::kCodesets) {
    SCOPED_TRACE(iconv_name(c));
    for (const std::string_view text :
         {texts::kBanner, texts::kLayoutNotice, texts::kLengthPrompt, texts::kWidthPrompt,
          texts::kAreaLabel, texts::kPerimeterLabel, texts::kKeyPrompt}) {
      const std::optional<std::string> converted = by_table(c.codeset, text);
      ASSERT_TRUE(converted.has_value()) << "every text has a form in " << iconv_name(c);
      EXPECT_EQ(converted, by_iconv(iconv_name(c), text));
    }
  }
}

TEST(TerminalCodesets, TextWithAByteOfNoCharacterIsRefusedWhole) {
  // 0x98 is no character in Windows-1251; 0xA4 (the currency sign) none in KOI8-R.
  std::string converted;
  EXPECT_FALSE(codesets::from_windows_1251(Codeset::utf8, "ab\x98", converted));
  EXPECT_FALSE(codesets::from_windows_1251(Codeset::koi8_r, "\xCF\xA4", converted));
}

TEST(TerminalCodesets, KnowsTheCodesetsByIconvsNames) {
  const struct {
    const char* name;
    std::optional<Codeset> codeset;
  } cases[] = {
      {"UTF-8", Codeset::utf8},
      {"utf8", Codeset::utf8},
      {"KOI8-R", Codeset::koi8_r},
      {"koi8r", Codeset::koi8_r},
      {"ISO-8859-5", Codeset::iso8859_5},
      {"ISO_8859-5:1988", Codeset::iso8859_5},
      {"iso88595", Codeset::iso8859_5},
      {"CYRILLIC", Codeset::iso8859_5},
      {"CP866", Codeset::cp866},
      {"IBM866", Codeset::cp866},
      {"KOI8-U", Codeset::koi8_u},
      // Left to iconv, or to the Windows-1251 bytes themselves.
      {"CP1251", std::nullopt},
      {"ISO-8859-1", std::nullopt},
      {"KOI8", std::nullopt},
      {"UTF-16", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(codesets::codeset_named(c.name), c.codeset) << c.name;
  }
}

TEST(TerminalCodesets, KnowsTheCommonCodesetsWithoutCyrillic) {
  const struct {
    const char* name;
    bool without_cyrillic;
  } cases[] = {
      {"ISO-8859-1", true},  {"iso88591", true},     {"ISO_8859-1:1987", true},
      {"LATIN1", true},      {"ISO-8859-15", true},  {"ISO-8859-16", true},
      {"CP1252", true},      {"windows-1250", true}, {"IBM850", true},
      {"ISO-8859-5", false}, {"KOI8-R", false},      {"CP1251", false},
      {"UTF-8", false},      {"CP866", false},       {"ISO-8859-50", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(codesets::without_cyrillic(c.name), c.without_cyrillic) << c.name;
  }
}

}  // namespace
}  // namespace rectangle
