// Everything the dialogue writes, as it appears on the screen, stored as Windows-1251 bytes.
#pragma once

#include <string_view>

#include "cp1251.hpp"

namespace rectangle::texts {

/// The title: 26 spaces, the title itself and an empty line.
inline constexpr std::string_view kBanner =
    cp1251<u8"                          *****Вычисление сторон прямоугольника*****\n\n">();

/// Asks the user to switch the keyboard to the English layout, followed by an empty line.
inline constexpr std::string_view kLayoutNotice = cp1251<
    u8"Пожалуйста измените раскладку клавиатуры на английский язык(ALT+SHIFT или CTRL+SHIFT)на(ENG)"
    u8"\n\n">();

/// Asks for the length; the user types on the line below.
inline constexpr std::string_view kLengthPrompt =
    cp1251<u8"     Пожалуйста введите длину прямоугольника\n">();

/// Asks for the width; the user types on the line below.
inline constexpr std::string_view kWidthPrompt =
    cp1251<u8"     Пожалуйста введите ширину прямоугольника\n">();

/// Stands right before the area; it starts a fresh line and leaves five spaces on the one before.
inline constexpr std::string_view kAreaLabel =
    cp1251<u8"     \nВаша площадь прямоугольника равна===">();

/// Stands right before the perimeter, laid out like the area label.
inline constexpr std::string_view kPerimeterLabel =
    cp1251<u8"     \nВаш периметр прямоугольника равен===">();

/// Asks for a key at the end where the platform's command interpreter has no pause command
/// (the POSIX pause shows it); it starts on a line of its own.
inline constexpr std::string_view kKeyPrompt =
    cp1251<u8"\nНажмите любую клавишу, чтобы закрыть программу...">();

}  // namespace rectangle::texts
