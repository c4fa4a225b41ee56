// The program's own conversion of its Windows-1251 texts into the codesets of the terminals
// that show Russian: UTF-8, KOI8-R, ISO-8859-5, CP866 and KOI8-U. With it a terminal shows
// the texts where the C library has no conversion module for Windows-1251 (minimal
// installs keep them in an optional package); the C library's iconv serves only the others.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "codeset_tables.hpp"  // Codeset and the codesets' names, from scripts/codeset_tables.py

namespace rectangle::codesets {

/// A codeset's name in capitals with only its ASCII letters and digits: "windows-1251" and
/// "WINDOWS1251" are one name.
std::string spelling_free(std::string_view name);

/// The codeset that `name` names, in any of the spellings iconv takes for it ("utf8",
/// "ISO_8859-5", "IBM866"), if it is one of the program's own.
std::optional<Codeset> codeset_named(std::string_view name);

/// Whether `name` names, in any of iconv's spellings, one of the common codesets that hold no
/// Cyrillic letter (the ISO-8859 Latin, Greek, Arabic and Hebrew sets, the other Windows
/// code pages, the DOS Latin ones): texts cannot be shown there, whether or not the C
/// library's conversion module for it is installed.
bool without_cyrillic(std::string_view name);

/// Appends Windows-1251 `bytes` in `codeset` to `converted`. False where a byte stands for
/// no character in `codeset` (0x98, which is none in Windows-1251, or a character the
/// codeset lacks), as iconv refuses such text; `converted` then holds part of it.
bool from_windows_1251(Codeset codeset, std::string_view bytes, std::string& converted);

}  // namespace rectangle::codesets
