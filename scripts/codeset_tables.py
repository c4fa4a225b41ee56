"""Prints src/codeset_tables.hpp: the upper halves (bytes 0x80 to 0xFF) of Windows-1251 and of
the Cyrillic codesets the program converts its texts into itself, as Unicode code points (0
where a byte stands for no character), from Python's own codecs, which give the same as
glibc's iconv for every byte (the test TerminalCodesets.EqualIconvOnEveryByte checks it).
Usage: python3 scripts/codeset_tables.py > src/codeset_tables.hpp"""

CODECS = [("kWindows1251", "cp1251"), ("kKoi8R", "koi8_r"), ("kIso8859_5", "iso8859_5"),
          ("kCp866", "cp866"), ("kKoi8U", "koi8_u")]


def upper_half(codec):
    points = []
    for byte in range(0x80, 0x100):
        try:
            points.append(ord(bytes([byte]).decode(codec)))
        except UnicodeDecodeError:
            points.append(0)
    return points


def main():
    print("// Made by scripts/codeset_tables.py: the characters of bytes 0x80 to 0xFF in each")
    print("// codeset, as Unicode code points, 0 where a byte stands for none.")
    print("#pragma once")
    print()
    print("#include <array>")
    print()
    print("namespace rectangle::codesets {")
    print()
    print("/// The characters of a single-byte codeset's bytes 0x80 to 0xFF.")
    print("using UpperHalf = std::array<char16_t, 128>;")
    print()
    print("// Eight bytes a row.")
    print("// clang-format off")
    for index, (name, codec) in enumerate(CODECS):
        if index:
            print()
        print(f"inline constexpr UpperHalf {name} = {{")
        points = upper_half(codec)
        for row in range(0, 128, 8):
            print("    " + ", ".join(f"0x{p:04X}" for p in points[row:row + 8]) + ",")
        print("};")
    print("// clang-format on")
    print()
    print("}  // namespace rectangle::codesets")


if __name__ == "__main__":
    main()
