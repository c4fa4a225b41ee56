// The dialogue texts leave the program as exactly these Windows-1251 bytes.

#include <gtest/gtest.h>

#include "cp1251.hpp"
#include "text_compare.hpp"
#include "texts.hpp"

namespace rectangle {
namespace {

using testing::cp1251_from_utf8;

TEST(Cp1251, RussianLettersTakeTheirCodePageBytes) {
  EXPECT_EQ(cp1251<u8"АБВЯабвя">(), "\xC0\xC1\xC2\xDF\xE0\xE1\xE2\xFF");
  EXPECT_EQ(cp1251<u8"Ёё">(), "\xA8\xB8");
  EXPECT_EQ(cp1251<u8"(ALT+SHIFT)===\n">(), "(ALT+SHIFT)===\n");
  EXPECT_EQ(cp1251<u8"">(), "");
}

struct TextCase {
  const char* name;
  std::string_view stored;
  std::string_view screen;  // UTF-8
};

void PrintTo(const TextCase& text, std::ostream* out) { *out << text.name; }

class DialogueTexts : public ::testing::TestWithParam<TextCase> {};

TEST_P(DialogueTexts, AreStoredByteForByte) {
  const TextCase& text = GetParam();
  EXPECT_EQ(text.stored, cp1251_from_utf8(text.screen));
}

INSTANTIATE_TEST_SUITE_P(
    All, DialogueTexts,
    ::testing::Values(
        TextCase{"Banner", texts::kBanner,
                 "                          *****Вычисление сторон прямоугольника*****\n\n"},
        TextCase{"LayoutNotice", texts::kLayoutNotice,
                 "Пожалуйста измените раскладку клавиатуры на английский "
                 "язык(ALT+SHIFT или CTRL+SHIFT)на(ENG)\n\n"},
        TextCase{"LengthPrompt", texts::kLengthPrompt,
                 "     Пожалуйста введите длину прямоугольника\n"},
        TextCase{"WidthPrompt", texts::kWidthPrompt,
                 "     Пожалуйста введите ширину прямоугольника\n"},
        TextCase{"AreaLabel", texts::kAreaLabel, "     \nВаша площадь прямоугольника равна==="},
        TextCase{"PerimeterLabel", texts::kPerimeterLabel,
                 "     \nВаш периметр прямоугольника равен==="}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(DialogueTexts, KnownWordHasKnownBytes) {
  // "Вычисление" spelled out, so the test does not only compare two encoders.
  EXPECT_NE(texts::kBanner.find("\xC2\xFB\xF7\xE8\xF1\xEB\xE5\xED\xE8\xE5"),
            std::string_view::npos);
}

}  // namespace
}  // namespace rectangle
