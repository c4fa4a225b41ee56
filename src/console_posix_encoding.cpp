// The terminal's encoding and the conversion of the Windows-1251 texts into it: by the
// program's own tables for the terminals that show Russian, by the C library's iconv for any
// other codeset. Files and pipes never come here: they get the exact bytes.

#include <cctype>
#include <cstdlib>
#include <optional>
#include <string>

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include "console_posix.hpp"
#include "terminal_codesets.hpp"
#include "texts.hpp"

namespace rectangle::console::posix {
namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

/// The locale name in force for the character type; an empty value counts as unset.
std::string character_type_locale_name() {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

using codesets::spelling_free;

bool is_windows_1251(std::string_view codeset) {
  const std::string name = spelling_free(codeset);
  return name == "CP1251" || name == "WINDOWS1251";
}

bool is_plain_ascii(std::string_view codeset) {
  const std::string name = spelling_free(codeset);
  return name == "ANSIX341968" || name == "ASCII" || name == "USASCII";
}

/// The codeset written in a locale name, between the '.' and an optional '@modifier':
/// "ru_RU.KOI8-R" gives "KOI8-R", "ru_RU" nothing. A codeset's name is letters, digits and
/// "-_.:" in ASCII; iconv's suffixes ("//TRANSLIT") are no part of it, and a name with any
/// other byte names none.
std::string codeset_in_name(std::string_view name) {
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return {};
  name.remove_prefix(dot + 1);
  name = name.substr(0, name.find('@'));
  name = name.substr(0, name.find('/'));
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80 || (std::isalnum(byte) == 0 && c != '-' && c != '_' && c != '.' && c != ':')) {
      return {};
    }
  }
  return std::string(name);
}

/// An iconv converter into the terminal's encoding, from Windows-1251 or, where the C
/// library has no module for that, from UTF-8 after the program's own table.
struct IconvConverter {
  iconv_t handle = kNoConverter;
  bool from_utf8 = false;
};

/// `bytes` converted by `converter` into `converted`; false where a character has no form
/// in the converter's encoding.
bool convert(const IconvConverter& converter, std::string_view bytes, std::string& converted) {
  std::string utf8;
  if (converter.from_utf8) {
    if (!codesets::from_windows_1251(codesets::Codeset::utf8, bytes, utf8)) return false;
    bytes = utf8;
  }
  converted.resize(bytes.size() * 4 + 16);  // 4 bytes per character at the most
  char* in = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  char* out = converted.data();
  std::size_t out_left = converted.size();
  iconv(converter.handle, nullptr, nullptr, nullptr, nullptr);
  if (iconv(converter.handle, &in, &in_left, &out, &out_left) == static_cast<std::size_t>(-1) ||
      iconv(converter.handle, nullptr, nullptr, &out, &out_left) == static_cast<std::size_t>(-1)) {
    return false;
  }
  converted.resize(converted.size() - out_left);
  return true;
}

/// Whether a terminal can show what the converter makes: ASCII stays ASCII byte for byte,
/// and the program's texts come out without NUL, ESC, SO, SI or a byte order mark (no
/// UTF-16 or UTF-32, no shift sequences, no EBCDIC or UTF-7). Texts that have no form in
/// the encoding at all (no Cyrillic in it) are written unchanged, and pass.
bool terminal_can_show(const IconvConverter& converter) {
  std::string ascii;
  for (char c = ' '; c <= '~'; ++c) ascii.push_back(c);
  ascii += "\n";
  std::string converted;
  if (!convert(converter, ascii, converted) || converted != ascii) return false;
  std::string all_texts;
  for (const std::string_view text :
       {texts::kBanner, texts::kLayoutNotice, texts::kLengthPrompt, texts::kWidthPrompt,
        texts::kAreaLabel, texts::kPerimeterLabel, texts::kKeyPrompt}) {
    all_texts += text;
  }
  if (!convert(converter, all_texts, converted)) return true;
  return converted.find_first_of(std::string_view("\0\x1B\x0E\x0F", 4)) == std::string::npos &&
         converted.find("\xEF\xBB\xBF") == std::string::npos &&
         converted.find("\xFE\xFF") == std::string::npos &&
         converted.find("\xFF\xFE") == std::string::npos;
}

/// A converter into `codeset` that a terminal can show: from Windows-1251, else (no module
/// for it) from UTF-8, which gives the same bytes; or none.
std::optional<IconvConverter> open_converter(const std::string& codeset) {
  if (codeset.empty()) return std::nullopt;
  IconvConverter converter{.handle = iconv_open(codeset.c_str(), "CP1251"), .from_utf8 = false};
  if (converter.handle == kNoConverter) {
    converter = {.handle = iconv_open(codeset.c_str(), "UTF-8"), .from_utf8 = true};
  }
  if (converter.handle == kNoConverter) return std::nullopt;
  if (terminal_can_show(converter)) return converter;
  iconv_close(converter.handle);
  return std::nullopt;
}

/// The encoding a terminal expects, as iconv names it, chosen from the locale the user
/// names for the character type (LC_ALL, else LC_CTYPE, else LANG): the locale's own
/// codeset where it exists, else the codeset written in its name, else UTF-8.
std::string terminal_codeset() {
  // Unset, C and POSIX name no encoding; terminals today expect UTF-8.
  const std::string kDefault = "UTF-8";
  const std::string name = character_type_locale_name();
  if (name.empty()) return kDefault;
  std::string codeset;
  if (const locale_t locale = newlocale(LC_CTYPE_MASK, name.c_str(), locale_t{});
      locale != locale_t{}) {
    codeset = nl_langinfo_l(CODESET, locale);
    freelocale(locale);
  } else {
    // A locale that is not installed still says what the terminal expects.
    codeset = codeset_in_name(name);
  }
  return codeset.empty() || is_plain_ascii(codeset) ? kDefault : codeset;
}

/// How the texts reach the terminal: as they are (Windows-1251), by one of the program's
/// own tables, or by iconv.
struct TerminalConverter {
  std::optional<codesets::Codeset> own;
  std::optional<IconvConverter> by_iconv;
};

/// The converter into the terminal's encoding. The codesets of the program's own tables
/// never reach iconv, whose Windows-1251 module a system may lack; an encoding iconv does
/// not know, or one a terminal cannot show, gives UTF-8, as a locale without a codeset does.
TerminalConverter open_terminal_converter() {
  const std::string codeset = terminal_codeset();
  // Windows-1251 needs no converting; a codeset without Cyrillic cannot take the texts, and
  // gets them as they are, whether or not iconv knows it.
  if (is_windows_1251(codeset) || codesets::without_cyrillic(codeset)) return {};
  if (const std::optional<codesets::Codeset> own = codesets::codeset_named(codeset)) {
    return {.own = own, .by_iconv = std::nullopt};
  }
  if (std::optional<IconvConverter> converter = open_converter(codeset)) {
    return {.own = std::nullopt, .by_iconv = converter};
  }
  return {.own = codesets::Codeset::utf8, .by_iconv = std::nullopt};
}

}  // namespace

bool write_to_terminal(int fd, std::string_view bytes, const sigset_t* open_mask) {
  static const TerminalConverter converter = open_terminal_converter();
  std::string converted;
  const bool is_converted =
      converter.own ? codesets::from_windows_1251(*converter.own, bytes, converted)
                    : converter.by_iconv && convert(*converter.by_iconv, bytes, converted);
  // Where a character has no form in the terminal's encoding, the bytes go as they are.
  return write_all(fd, is_converted ? std::string_view(converted) : bytes, open_mask);
}

}  // namespace rectangle::console::posix
