#include "platform/codepage/codepage.h"

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <langinfo.h>
#include <locale.h>
#include <unistd.h>

namespace platform::codepage {

namespace {

// windows-1252 characters of the bytes 0x80..0x9F; 0 where that code page leaves the byte
// undefined (those bytes still round-trip through their C1 control character).
constexpr char16_t kHigh1252[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

struct LocaleRow {
  const char* name;  // language_TERRITORY; the first row of a language is its primary locale
  uint16_t id;
};

constexpr LocaleRow kLocales[] = {
    {"en_US", 0x0409}, {"en_GB", 0x0809}, {"en_AU", 0x0C09}, {"en_CA", 0x1009}, {"en_NZ", 0x1409}, {"en_IE", 0x1809},
    {"en_ZA", 0x1C09}, {"en_IN", 0x4009}, {"de_DE", 0x0407}, {"de_CH", 0x0807}, {"de_AT", 0x0C07}, {"de_LU", 0x1007},
    {"fr_FR", 0x040C}, {"fr_BE", 0x080C}, {"fr_CA", 0x0C0C}, {"fr_CH", 0x100C}, {"fr_LU", 0x140C}, {"es_ES", 0x0C0A},
    {"es_MX", 0x080A}, {"es_AR", 0x2C0A}, {"it_IT", 0x0410}, {"it_CH", 0x0810}, {"nl_NL", 0x0413}, {"nl_BE", 0x0813},
    {"pt_BR", 0x0416}, {"pt_PT", 0x0816}, {"sv_SE", 0x041D}, {"sv_FI", 0x081D}, {"da_DK", 0x0406}, {"nb_NO", 0x0414},
    {"nn_NO", 0x0814}, {"no_NO", 0x0414}, {"fi_FI", 0x040B}, {"is_IS", 0x040F}, {"pl_PL", 0x0415}, {"cs_CZ", 0x0405},
    {"sk_SK", 0x041B}, {"hu_HU", 0x040E}, {"ro_RO", 0x0418}, {"hr_HR", 0x041A}, {"sl_SI", 0x0424}, {"el_GR", 0x0408},
    {"tr_TR", 0x041F}, {"ru_RU", 0x0419}, {"uk_UA", 0x0422}, {"bg_BG", 0x0402}, {"he_IL", 0x040D}, {"ar_SA", 0x0401},
    {"ja_JP", 0x0411}, {"ko_KR", 0x0412}, {"zh_TW", 0x0404}, {"zh_CN", 0x0804}, {"zh_HK", 0x0C04}, {"zh_SG", 0x1004},
    {"th_TH", 0x041E}, {"id_ID", 0x0421}, {"ca_ES", 0x0403}, {"eu_ES", 0x042D}, {"et_EE", 0x0425}, {"lv_LV", 0x0426},
    {"lt_LT", 0x0427},
};

constexpr uint16_t kDefaultLocale = 0x0409;

bool usable(const char* v) { return v != nullptr && *v != '\0'; }

}  // namespace

unsigned ansi_code_page() { return kAnsiCodePage; }

std::u16string to_text(std::string_view bytes) {
  // Built in one pass, without zero-filling first: a walk converts every element it reads.
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  return std::u16string(p, p + bytes.size());
}

void to_text(std::string_view bytes, std::u16string& out) {
  // Not assign(): from a range of another character type it builds a temporary string first.
  out.resize(bytes.size());
  char16_t* q = out.data();
  for (size_t i = 0; i < bytes.size(); ++i) q[i] = static_cast<unsigned char>(bytes[i]);
}

char to_byte(char16_t c) {
  if (c <= 0xFF) return static_cast<char>(c);
  for (int i = 0; i < 32; ++i) {
    if (kHigh1252[i] == c) return static_cast<char>(0x80 + i);
  }
  return '?';
}

std::string to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 8);
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string to_bytes(std::u16string_view text) {
  std::string bytes(text.size(), '\0');
  const char16_t* in = text.data();
  const size_t n = text.size();
  char* dst = bytes.data();
  size_t out = 0;
  size_t i = 0;
  while (i < n) {
    // Runs of the common case (the byte of the same code) a block at a time: both loops have
    // no exit inside, so the compiler turns them into vector code.
    constexpr size_t kBlock = 32;
    while (i + kBlock <= n) {
      char16_t any = 0;
      for (size_t k = 0; k < kBlock; ++k) any |= in[i + k];
      if (any >= 0x100) break;
      for (size_t k = 0; k < kBlock; ++k) dst[out + k] = static_cast<char>(in[i + k]);
      i += kBlock;
      out += kBlock;
    }
    if (i >= n) break;
    const char16_t c = in[i];
    if (c < 0x100) {
      dst[out++] = static_cast<char>(c);
    } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
      ++i;  // the pair is one character outside the code page
      dst[out++] = '?';
    } else {
      dst[out++] = to_byte(c);
    }
    ++i;
  }
  bytes.resize(out);
  return bytes;
}

uint16_t locale_id_from_name(std::string_view name) {
  // "language[_TERRITORY][.codeset][@modifier]"
  size_t end = name.find_first_of(".@");
  if (end != std::string_view::npos) name = name.substr(0, end);
  std::string_view lang = name.substr(0, name.find('_'));
  if (lang.empty()) return kDefaultLocale;
  uint16_t primary = 0;
  for (const LocaleRow& row : kLocales) {
    std::string_view row_name = row.name;
    if (row_name == name) return row.id;
    if (primary == 0 && row_name.substr(0, row_name.find('_')) == lang) primary = row.id;
  }
  return primary != 0 ? primary : kDefaultLocale;
}

uint16_t thread_locale_id() {
  const char* chosen = nullptr;
  locale_t current = uselocale(static_cast<locale_t>(nullptr));
  if (current == LC_GLOBAL_LOCALE) {
    chosen = setlocale(LC_CTYPE, nullptr);
  } else {
    chosen = nl_langinfo_l(_NL_LOCALE_NAME(LC_CTYPE), current);
  }
  std::string_view name = usable(chosen) ? chosen : "";
  if (name.empty() || name == "C" || name == "POSIX") {
    // The program kept the "C" locale; the user's choice is still in the environment.
    for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
      const char* v = std::getenv(var);
      if (usable(v)) {
        name = v;
        break;
      }
    }
  }
  return locale_id_from_name(name);
}

int computer_name(std::string& name) {
  char buf[256] = {};
  if (gethostname(buf, sizeof buf - 1) != 0) return errno;
  if (buf[0] == '\0') return ENOENT;
  name = buf;
  return 0;
}

}  // namespace platform::codepage
