// National language support: the maps a session may choose (each with the bytes its six marks
// have) and the locales by category.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

namespace devserver::engine {

struct NlsMap {
  const char* name;
  const char* description;
  // SQL null, text mark, subvalue mark, value mark, field mark, item mark.
  std::array<std::string_view, 6> marks;
};

std::span<const NlsMap> nls_maps();
// By name, ignoring case; nullptr for a map the server does not have.
const NlsMap* find_map(std::string_view name);

// Locale categories 1 time, 2 numeric, 3 monetary, 4 collation, 5 character type; 0 all.
inline constexpr int kLocaleCategories = 5;
// "DEFAULT", a locale name of the server's table, or "WIN:" and four hexadecimal digits of a
// Windows locale identifier the table knows. Gives the name the server keeps (upper case).
// Some conventions belong to one category only (ISO8601 time, BINARY collation, ASCII character
// type): another category, or 0 for all, refuses them.
bool find_locale(std::string_view name, int category, std::string& canonical);

}  // namespace devserver::engine
