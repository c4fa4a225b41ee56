"""Prints src/codeset_tables.hpp from the table below, the one place a terminal codeset the
program converts its texts into itself is written: the Codeset enum, each codeset's iconv
name and aliases, and the upper halves (bytes 0x80 to 0xFF) of Windows-1251 and of each
single-byte codeset, as Unicode code points (0 where a byte stands for no character), from
Python's own codecs, which give the same as glibc's iconv for every byte (the test
TerminalCodesets.EqualIconvOnEveryByte checks it, for every codeset of the table).
Usage: python3 scripts/codeset_tables.py > src/codeset_tables.hpp"""

# (enum name, what it is, Python's codec (None: UTF-8, which has no table), iconv's name,
#  the names iconv knows it by, spelling-free: capitals, ASCII letters and digits only).
CODESETS = [
    ("utf8", "UTF-8", None, "UTF-8", ["UTF8"]),
    ("koi8_r", "KOI8-R, Russian Unix terminals", "koi8_r", "KOI8-R", ["KOI8R", "CSKOI8R"]),
    ("iso8859_5", "ISO-8859-5", "iso8859_5", "ISO-8859-5",
     ["ISO88595", "ISO885951988", "ISOIR144", "CYRILLIC", "CSISOLATINCYRILLIC"]),
    ("cp866", "the DOS and OS/2 Cyrillic code page (IBM866)", "cp866", "CP866",
     ["CP866", "IBM866", "866", "CSIBM866"]),
    ("koi8_u", "KOI8-U, KOI8-R with the Ukrainian and Belarusian letters", "koi8_u", "KOI8-U",
     ["KOI8U"]),
]


def upper_half(codec):
    points = []
    for byte in range(0x80, 0x100):
        try:
            points.append(ord(bytes([byte]).decode(codec)))
        except UnicodeDecodeError:
            points.append(0)
    return points


def table_name(enum):
    return "k" + "".join(part.capitalize() for part in enum.split("_")) + "Half"


def print_half(name, codec):
    print(f"inline constexpr UpperHalf {name} = {{")
    points = upper_half(codec)
    for row in range(0, 128, 8):
        print("    " + ", ".join(f"0x{p:04X}" for p in points[row:row + 8]) + ",")
    print("};")


def main():
    print("// Made by scripts/codeset_tables.py, from its table: the codesets the program converts")
    print("// its texts into itself, their names, and the characters of bytes 0x80 to 0xFF in")
    print("// each single-byte one and in Windows-1251, as Unicode code points, 0 where a byte")
    print("// stands for none.")
    print("#pragma once")
    print()
    print("#include <array>")
    print("#include <string_view>")
    print()
    print("namespace rectangle::codesets {")
    print()
    print("/// A codeset the program converts its texts into by its own tables.")
    print("enum class Codeset {")
    width = max(len(enum) for enum, *_ in CODESETS) + 3  # as clang-format aligns the comments
    for enum, what, _, _, _ in CODESETS:
        print(f"  {enum + ',':<{width}}///< {what}")
    print("};")
    print()
    print("/// The characters of a single-byte codeset's bytes 0x80 to 0xFF.")
    print("using UpperHalf = std::array<char16_t, 128>;")
    print()
    print("// Eight bytes a row.")
    print("// clang-format off")
    print_half("kWindows1251Half", "cp1251")
    for enum, _, codec, _, _ in CODESETS:
        if codec:
            print()
            print_half(table_name(enum), codec)
    print("// clang-format on")
    print()
    print("/// Each codeset with the name iconv gives it and its upper half (none for UTF-8).")
    print("struct CodesetEntry {")
    print("  Codeset codeset;")
    print("  std::string_view iconv_name;")
    print("  const UpperHalf* upper_half;")
    print("};")
    print()
    print("inline constexpr CodesetEntry kCodesets[] = {")
    for enum, _, codec, iconv, _ in CODESETS:
        half = f"&{table_name(enum)}" if codec else "nullptr"
        print(f'    {{Codeset::{enum}, "{iconv}", {half}}},')
    print("};")
    print()
    print("/// The names iconv knows each codeset by, spelling-free (see spelling_free).")
    print("struct CodesetAlias {")
    print("  std::string_view name;")
    print("  Codeset codeset;")
    print("};")
    print()
    print("inline constexpr CodesetAlias kCodesetAliases[] = {")
    for enum, _, _, _, aliases in CODESETS:
        for alias in aliases:
            print(f'    {{"{alias}", Codeset::{enum}}},')
    print("};")
    print()
    print("}  // namespace rectangle::codesets")


if __name__ == "__main__":
    main()
