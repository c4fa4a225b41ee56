// The texts are stored in Windows-1251 by cp1251<>, held here to the code page's bytes. What
// the texts themselves are, byte for byte, the documents' examples hold (README.md and
// README.ru.md show the screen; tests/document_examples.py runs them), and every other test
// builds its screens from src/texts.hpp, so that a changed message is changed in one place.

#include <gtest/gtest.h>

#include "cp1251.hpp"

namespace rectangle {
namespace {

TEST(Cp1251, RussianLettersTakeTheirCodePageBytes) {
  EXPECT_EQ(cp1251<u8"АБВЯабвя">(), "\xC0\xC1\xC2\xDF\xE0\xE1\xE2\xFF");
  EXPECT_EQ(cp1251<u8"Ёё">(), "\xA8\xB8");
  EXPECT_EQ(cp1251<u8"(ALT+SHIFT)===\n">(), "(ALT+SHIFT)===\n");
  EXPECT_EQ(cp1251<u8"">(), "");
}

}  // namespace
}  // namespace rectangle
