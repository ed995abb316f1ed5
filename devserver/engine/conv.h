// Conversions between the internal and the external form of data (ICONV / OCONV) and FMT.
//
// Codes: D (dates), MT (times), MD / MR / ML (masked decimals), MCU / MCL / MCT / MCA / MCN and
// MC/A / MC/N (case and filters), G (group extraction). Several codes separated by value marks
// are applied in turn. Conversion status: 0 done, 1 the data is not valid for the code (the
// result is then the data unchanged for OCONV, empty for ICONV), 2 the code is not one the
// server knows (the data unchanged).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace devserver::engine {

inline constexpr int32_t kConvOk = 0;
inline constexpr int32_t kConvBadData = 1;
inline constexpr int32_t kConvBadCode = 2;

int32_t oconv(std::string_view text, std::string_view code, std::string& out);
int32_t iconv(std::string_view text, std::string_view code, std::string& out);

// FMT: [width]['fill'|fill](L|R|C|T)[decimals[scale]][,$Z-C D<E][#n|*n|%n]. Text wider than
// the width is folded into pieces of the width separated by text marks. False (the text
// unchanged in out) for a format the server does not understand.
bool fmt(std::string_view text, std::string_view format, std::string& out);

// Civil date of an internal date (day 0 = 31 December 1967) and back.
void civil_from_internal(int64_t day, int& year, int& month, int& mday);
int64_t internal_from_civil(int year, int month, int mday);

}  // namespace devserver::engine
