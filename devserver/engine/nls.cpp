/*
 * Holds fixed tables of the character maps a session may choose, each with its six mark encodings,
 * and of the locale names the server knows. Lookups upper-case the given name first, so they
 * ignore case. find_map returns a pointer into the static table, which stays valid for the life of
 * the program. find_locale tries, in order, the category-bound conventions, DEFAULT, the WIN:
 * hexadecimal form, then plain locale names.
 */
#include "devserver/text.h"
#include "devserver/engine/nls.h"

#include <cctype>
#include <cstdlib>

#include "zelrpc/marks.h"

namespace devserver::engine {

namespace {

// One-character views of the zelrpc mark constants, in the order NlsMap::marks documents. Every
// single-byte code page below shares them.
constexpr std::array<std::string_view, 6> kByteMarks{
    std::string_view(&zelrpc::kSqlNull, 1),      std::string_view(&zelrpc::kTextMark, 1),
    std::string_view(&zelrpc::kSubvalueMark, 1), std::string_view(&zelrpc::kValueMark, 1),
    std::string_view(&zelrpc::kFieldMark, 1),    std::string_view(&zelrpc::kItemMark, 1)};
// The marks as the Unicode private-use characters U+F8F7 and U+F8FB..U+F8FF, in UTF-8.
constexpr std::array<std::string_view, 6> kUtf8Marks{"\xEF\xA3\xB7", "\xEF\xA3\xBB", "\xEF\xA3\xBC",
                                                     "\xEF\xA3\xBD", "\xEF\xA3\xBE", "\xEF\xA3\xBF"};

// The same characters in UCS-2, most significant byte first: two bytes a mark.
constexpr std::array<std::string_view, 6> kUcs2Marks{"\xF8\xF7", "\xF8\xFB", "\xF8\xFC",
                                                     "\xF8\xFD", "\xF8\xFE", "\xF8\xFF"};

// nls_maps returns these entries in this order. A name not listed here makes find_map return
// nullptr.
constexpr NlsMap kMaps[] = {
    {"DEFAULT", "the server's own bytes; marks 0xFB to 0xFF", kByteMarks},
    {"WIN:1252", "Windows code page 1252 (Western European)", kByteMarks},
    {"WIN:1250", "Windows code page 1250 (Central European)", kByteMarks},
    {"ISO8859-1", "ISO 8859-1 (Latin-1)", kByteMarks},
    {"ISO8859-15", "ISO 8859-15 (Latin-9)", kByteMarks},
    {"UTF8", "UTF-8; each mark is a three-byte private-use character", kUtf8Marks},
    {"UCS2", "UCS-2, most significant byte first; each mark is a two-byte private-use character", kUcs2Marks},
};

struct Locale {
  const char* name;
  unsigned lcid;
};

// Each name is matched by text, and the identifiers by the WIN: form. Both lists must be kept in
// step.
constexpr Locale kLocales[] = {
    {"US-ENGLISH", 0x0409},    {"GB-ENGLISH", 0x0809}, {"DE-GERMAN", 0x0407},   {"FR-FRENCH", 0x040C},
    {"IT-ITALIAN", 0x0410},    {"ES-SPANISH", 0x0C0A}, {"NL-DUTCH", 0x0413},    {"BR-PORTUGUESE", 0x0416},
    {"PT-PORTUGUESE", 0x0816}, {"SE-SWEDISH", 0x041D}, {"JP-JAPANESE", 0x0411},
};

// Conventions that only make sense for one category.
struct CategoryLocale {
  const char* name;
  int category;
};

constexpr CategoryLocale kCategoryLocales[] = {{"ISO8601", 1}, {"BINARY", 4}, {"ASCII", 5}};

using text::upper;

}  // namespace

std::span<const NlsMap> nls_maps() { return kMaps; }

const NlsMap* find_map(std::string_view name) {
  std::string u = upper(name);
  for (const auto& m : kMaps)
    if (u == m.name) return &m;
  return nullptr;
}

bool find_locale(std::string_view name, int category, std::string& canonical) {
  std::string u = upper(name);
  for (const auto& l : kCategoryLocales) {
    if (u != l.name) continue;
    // A convention asked for under any other category, including 0 for all, is refused here rather
    // than tried as a locale name.
    if (category != l.category) return false;
    canonical = u;
    return true;
  }
  if (u == "DEFAULT") {
    canonical = u;
    return true;
  }
  // Exactly four hexadecimal digits after "WIN:" are accepted. Any other length falls through to
  // the plain-name search, which matches none of the table's names.
  if (u.size() == 8 && u.starts_with("WIN:")) {
    for (size_t i = 4; i < 8; ++i)
      if (!std::isxdigit(static_cast<unsigned char>(u[i]))) return false;
    // The digits are already checked, so strtoul reads all four. The canonical name keeps the
    // upper-cased text: "win:040c" is kept as "WIN:040C".
    unsigned id = static_cast<unsigned>(std::strtoul(u.c_str() + 4, nullptr, 16));
    for (const auto& l : kLocales)
      if (l.lcid == id) {
        canonical = u;
        return true;
      }
    return false;
  }
  // Plain locale names are accepted for every category, including 0.
  for (const auto& l : kLocales)
    if (u == l.name) {
      canonical = u;
      return true;
    }
  return false;
}

}  // namespace devserver::engine
