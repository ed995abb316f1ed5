// Numeric prefix of a text, read the way the editor's numeric fields have always been read:
// leading blanks skipped, then an optional sign, digits, an optional fraction and exponent;
// reading stops at the first character that cannot continue the number. No number reads as 0.
#pragma once

#include <string_view>

namespace penlow {

double Val(std::string_view text);

}  // namespace penlow
