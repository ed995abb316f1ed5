/*
 * Converts text values by the conversion codes of OCONV, ICONV and FMT: dates (D), times (MT),
 * masked decimals (MD, MR, ML), case and character filters (MC) and groups (G). oconv and iconv
 * split a code at value marks and pass each part through convert_one, which picks a parser by the
 * code's first letters; the parser turns the code into a small struct that the matching converter
 * then reads. fmt reuses the decimal formatting and justification and adds folding at text marks.
 * Dates are day numbers, turned into calendar dates by the two civil functions.
 */
#include "devserver/text.h"
#include "devserver/engine/conv.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "devserver/engine/engine.h"
#include "devserver/engine/store.h"
#include "devserver/engine/strings.h"

namespace devserver::engine {

namespace {

const char* const kMonths[] = {"JANUARY", "FEBRUARY", "MARCH",     "APRIL",   "MAY",      "JUNE",
                               "JULY",    "AUGUST",   "SEPTEMBER", "OCTOBER", "NOVEMBER", "DECEMBER"};
const char* const kDays[] = {"MONDAY", "TUESDAY", "WEDNESDAY", "THURSDAY", "FRIDAY", "SATURDAY", "SUNDAY"};

bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
bool is_alpha(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
char up(char c) { return text::upper(c); }
using text::upper;

// An internal value that should be a whole number: decimals are dropped, as BASIC's INT.
bool parse_whole(std::string_view s, int64_t& v) {
  // Eighteen characters keep the value within int64_t; trunc rounds toward zero, so 19876.9 gives
  // 19876 and -3.5 gives -3.
  if (!is_number(s) || s.size() > 18) return false;
  v = static_cast<int64_t>(std::trunc(std::strtod(std::string(s).c_str(), nullptr)));
  return true;
}

// Every fourth year is leap except centuries not divisible by 400: 2000 gives February 29 days,
// 1900 gives 28. m must be 1 to 12.
int days_in_month(int y, int m) {
  static const int d[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : d[m - 1];
}

// ---- dates ----

struct DateCode {
  int year_digits = 4;
  std::string letters;  // E, YMD/DMY/MDY, or one of Y M MA D W WA Q J
  char sep = 0;         // 0: day, month name and year separated by blanks
  bool valid = true;
};

// Reads D, an optional year-digit count, letters, an optional separator and more letters: D4/E
// gives 4 digits, separator / and letters E, while D2 gives 2 digits and neither. A count above 4,
// leftover characters or letters not in kLetters make the code invalid.
DateCode parse_date_code(std::string_view code) {
  DateCode c;
  size_t i = 1;
  if (i < code.size() && is_digit(code[i])) {
    c.year_digits = code[i] - '0';
    if (c.year_digits > 4) c.valid = false;
    ++i;
  }
  // Letters (order or part) may come before or after the separator: D4/E and DE/ alike.
  while (i < code.size() && is_alpha(code[i])) c.letters += up(code[i++]);
  if (i < code.size() && !is_digit(code[i])) c.sep = code[i++];
  while (i < code.size() && is_alpha(code[i])) c.letters += up(code[i++]);
  if (i < code.size()) c.valid = false;
  static const char* const kLetters[] = {"", "E", "YMD", "DMY", "MDY", "Y", "M", "MA", "D", "W", "WA", "Q", "J"};
  if (std::find(std::begin(kLetters), std::end(kLetters), c.letters) == std::end(kLetters)) c.valid = false;
  return c;
}

std::string two(int v) {
  char b[16];
  std::snprintf(b, sizeof b, "%02d", v);
  return b;
}

// Keeps the year's last digits: 2024 with 2 gives 24; a year no longer than the count is shown
// whole.
std::string year_text(int y, int digits) {
  std::string s = std::to_string(y);
  if (digits >= 4 || static_cast<int>(s.size()) <= digits) return s;
  return s.substr(s.size() - static_cast<size_t>(digits));
}

// Only day numbers from -1000000 to 3000000 are accepted; others are bad data.
int32_t oconv_date(std::string_view text, const DateCode& c, std::string& out) {
  int64_t day = 0;
  if (!parse_whole(text, day) || day < -1000000 || day > 3000000) return kConvBadData;
  int y = 0, m = 0, d = 0;
  civil_from_internal(day, y, m, d);
  // Adding 7 keeps negative days in range: day -1 gives 5, SATURDAY in kDays, the day before day
  // 0's Sunday.
  int64_t weekday = ((day % 7) + 7 + 6) % 7;  // day 0 was a Sunday; 0 = Monday
  const std::string& L = c.letters;
  if (L == "Y")
    out = year_text(y, c.year_digits);
  else if (L == "M")
    out = std::to_string(m);
  else if (L == "MA")
    out = kMonths[m - 1];
  else if (L == "D")
    out = std::to_string(d);
  else if (L == "W")
    out = std::to_string(weekday + 1);
  else if (L == "WA")
    out = kDays[weekday];
  else if (L == "Q")
    out = std::to_string((m - 1) / 3 + 1);
  else if (L == "J")
    out = std::to_string(internal_from_civil(y, m, d) - internal_from_civil(y, 1, 1) + 1);
  else {
    // A full date. With a separator the month is two digits and the default order is
    // month-day-year, so D4/ on 5 March 2024 gives 03/05/2024; without one the month is its name's
    // first three letters in day-month-year order, so D gives 05 MAR 2024. E forces
    // day-month-year, YMD, DMY or MDY set the order, and year digits 0 drop the year.
    bool numeric = c.sep != 0;
    std::string month = numeric ? two(m) : std::string(kMonths[m - 1]).substr(0, 3);
    std::string dd = two(d), yy = year_text(y, c.year_digits);
    std::string order = L == "E" ? "DMY" : !L.empty() ? L : numeric ? "MDY" : "DMY";
    std::string sep = numeric ? std::string(1, c.sep) : " ";
    out.clear();
    for (char part : order) {
      std::string piece = part == 'D' ? dd : part == 'M' ? month : yy;
      if (part == 'Y' && c.year_digits == 0) continue;
      if (!out.empty()) out += sep;
      out += piece;
    }
  }
  return kConvOk;
}

// A word of three or more letters matches as a prefix of a month name, so MAR and SEPT work and MA
// does not; a word longer than every name never matches.
int month_by_name(std::string_view word) {
  if (word.size() < 3) return 0;
  std::string w = upper(word);
  for (int m = 0; m < 12; ++m)
    if (std::string_view(kMonths[m]).substr(0, w.size()) == w) return m + 1;
  return 0;
}

int32_t iconv_date(std::string_view text, const DateCode& c, std::string& out) {
  // Tokens: runs of digits and runs of letters; everything else separates.
  std::vector<std::string> tokens;
  for (size_t i = 0; i < text.size();) {
    if (is_digit(text[i]) || is_alpha(text[i])) {
      size_t j = i;
      bool digit = is_digit(text[i]);
      while (j < text.size() && (digit ? is_digit(text[j]) : is_alpha(text[j]))) ++j;
      tokens.emplace_back(text.substr(i, j - i));
      i = j;
    } else {
      ++i;
    }
  }
  if (tokens.size() < 2 || tokens.size() > 3) return kConvBadData;
  int m = 0, d = 0;
  std::string year;  // as written, so that two digits can be widened
  std::vector<std::string> numbers;
  for (const auto& t : tokens) {
    if (is_alpha(t[0])) {
      if (m != 0 || (m = month_by_name(t)) == 0) return kConvBadData;
    } else {
      if (t.size() > 4) return kConvBadData;
      numbers.push_back(t);
    }
  }
  auto num = [](const std::string& s) { return std::atoi(s.c_str()); };
  std::string order = c.letters == "E" ? "DMY" : c.letters.size() == 3 ? c.letters : "MDY";
  if (m != 0) {
    if (numbers.empty()) return kConvBadData;
    if (numbers.size() == 1) {
      d = num(numbers[0]);
    } else if (numbers[0].size() == 4 || num(numbers[0]) > 31 || order == "YMD") {
      year = numbers[0];
      d = num(numbers[1]);
    } else {
      d = num(numbers[0]);
      year = numbers[1];
    }
  } else {
    // Three numbers opening with four digits are read as year, month, day under any code, so
    // 2024-03-05 always works.
    if (numbers.size() == 3 && numbers[0].size() == 4) order = "YMD";
    size_t k = 0;
    for (char part : order) {
      // With two numbers the year is skipped and taken from today's date below: 03/05 under MDY is
      // 5 March.
      if (part == 'Y' && numbers.size() == 2) continue;  // no year: the current one
      const std::string& v = numbers[k++];
      if (part == 'D')
        d = num(v);
      else if (part == 'M')
        m = num(v);
      else
        year = v;
    }
  }
  int y = 0;
  if (year.empty()) {
    int cm = 0, cd = 0;
    civil_from_internal(internal_date(), y, cm, cd);
  } else {
    y = num(year);
    if (year.size() <= 2) y += y < 30 ? 2000 : 1900;  // the window 1930 to 2029
  }
  // Checked against the calendar, so 2/30/2024 or a month of 13 is bad data.
  if (m < 1 || m > 12 || d < 1 || d > days_in_month(y, m)) return kConvBadData;
  out = std::to_string(internal_from_civil(y, m, d));
  return kConvOk;
}

// ---- times ----

struct TimeCode {
  bool twelve = false;
  bool seconds = false;
  char sep = ':';
  bool valid = true;
};

// After MT, H asks for a 12-hour clock and S for seconds; one more character sets the separator,
// colon by default, so MTHS. uses dots.
TimeCode parse_time_code(std::string_view code) {
  TimeCode c;
  size_t i = 2;
  for (; i < code.size() && is_alpha(code[i]); ++i) {
    char l = up(code[i]);
    if (l == 'H')
      c.twelve = true;
    else if (l == 'S')
      c.seconds = true;
    else
      c.valid = false;
  }
  if (i < code.size()) c.sep = code[i++];
  if (i < code.size()) c.valid = false;
  return c;
}

int32_t oconv_time(std::string_view text, const TimeCode& c, std::string& out) {
  int64_t t = 0;
  if (!parse_whole(text, t) || t < 0) return kConvBadData;
  t %= 86400;
  int h = static_cast<int>(t / 3600), mi = static_cast<int>(t / 60 % 60), s = static_cast<int>(t % 60);
  std::string suffix;
  // Hour 0 shows as 12AM and 13 as 01PM; 45296 under MTHS gives 12:34:56PM.
  if (c.twelve) {
    suffix.assign(1, h >= 12 ? 'P' : 'A');
    suffix += 'M';
    h %= 12;
    if (h == 0) h = 12;
  }
  out = two(h) + c.sep + two(mi);
  if (c.seconds) out += c.sep + two(s);
  out += suffix;
  return kConvOk;
}

// Reads an optional A, AM, P or PM suffix, then up to three numbers of one or two digits separated
// by colon, dot, blank or hyphen: 2:30PM gives 14*3600 + 30*60 = 52200, and 12AM gives 0.
int32_t iconv_time(std::string_view text, std::string& out) {
  std::string t = upper(text);
  int pm = -1;
  auto strip_suffix = [&](const char* sfx, int v) {
    std::string_view s(sfx);
    if (t.size() >= s.size() && t.compare(t.size() - s.size(), s.size(), s) == 0) {
      t.resize(t.size() - s.size());
      pm = v;
      return true;
    }
    return false;
  };
  if (!strip_suffix("AM", 0) && !strip_suffix("PM", 1) && !strip_suffix("A", 0)) strip_suffix("P", 1);
  std::vector<int> parts;
  for (size_t i = 0; i < t.size();) {
    if (is_digit(t[i])) {
      size_t j = i;
      while (j < t.size() && is_digit(t[j])) ++j;
      if (j - i > 2) return kConvBadData;
      parts.push_back(std::atoi(t.substr(i, j - i).c_str()));
      i = j;
    } else if (t[i] == ':' || t[i] == '.' || t[i] == ' ' || t[i] == '-') {
      ++i;
    } else {
      return kConvBadData;
    }
  }
  if (parts.empty() || parts.size() > 3) return kConvBadData;
  parts.resize(3, 0);
  int h = parts[0];
  if (pm >= 0) {
    // With a suffix the hour must be 1 to 12; 12 becomes 0 in the morning and stays 12 in the
    // afternoon.
    if (h < 1 || h > 12) return kConvBadData;
    h = h % 12 + (pm == 1 ? 12 : 0);
  }
  if (h > 23 || parts[1] > 59 || parts[2] > 59) return kConvBadData;
  out = std::to_string(h * 3600 + parts[1] * 60 + parts[2]);
  return kConvOk;
}

// ---- masked decimals (and the numeric part of FMT) ----

struct NumberMask {
  int decimals = 0;
  int scale = 0;
  bool thousands = false;
  bool dollar = false;
  bool zero_blank = false;
  char negative = 0;   // 0 leading minus, '-' trailing minus, 'C' CR, '<' brackets
  bool debit = false;  // D: DB after positive amounts
  char justify = 'R';
  int width = 0;
  char fill = ' ';
  bool numeric = false;  // FMT: a numeric part was given
};

// Options after the digits: , $ Z - C D < E, then an optional mask #n *n %n. Returns the index
// after what it understood.
size_t parse_options(std::string_view code, size_t i, NumberMask& m) {
  // Each option letter sets numeric, which tells fmt to format the value as a number; E is taken
  // as brackets.
  for (; i < code.size(); ++i) {
    char c = up(code[i]);
    if (c == ',')
      m.thousands = true;
    else if (c == '$')
      m.dollar = true;
    else if (c == 'Z')
      m.zero_blank = true;
    else if (c == '-' || c == 'C' || c == '<')
      m.negative = c;
    else if (c == 'E')
      m.negative = '<';
    else if (c == 'D')
      m.debit = true;
    else
      break;
    m.numeric = true;
  }
  if (i < code.size() && (code[i] == '#' || code[i] == '*' || code[i] == '%')) {
    m.fill = code[i] == '#' ? ' ' : code[i] == '*' ? '*' : '0';
    size_t j = i + 1;
    while (j < code.size() && is_digit(code[j])) ++j;
    // A mask needs 1 to 4 digits; otherwise npos is returned, which never equals the code's
    // length, so parse_decimal_code and fmt both reject the code.
    if (j == i + 1 || j - i > 5) return std::string_view::npos;
    m.width = std::atoi(std::string(code.substr(i + 1, j - i - 1)).c_str());
    i = j;
  }
  return i;
}

std::string with_thousands(const std::string& digits) {
  std::string out;
  int n = 0;
  for (size_t k = digits.size(); k-- > 0;) {
    if (n != 0 && n % 3 == 0) out.insert(out.begin(), ',');
    out.insert(out.begin(), digits[k]);
    ++n;
  }
  return out;
}

// Text already as wide as width comes back unchanged, never cut. C puts the odd fill on the right:
// abc in 8 gets 2 fills before and 3 after. Any how but R or C pads on the right.
std::string justify(std::string text, int width, char how, char fill) {
  if (width <= 0 || static_cast<int>(text.size()) >= width) return text;
  size_t pad = static_cast<size_t>(width) - text.size();
  if (how == 'R') return std::string(pad, fill) + text;
  if (how == 'C') return std::string(pad / 2, fill) + text + std::string(pad - pad / 2, fill);
  return text + std::string(pad, fill);
}

// Formats an internal number: descales by 10^scale, rounds to the decimals, adds the marks.
bool format_number(std::string_view text, const NumberMask& m, std::string& out) {
  if (!is_number(text)) return false;
  // MR2 on 125000: scale 2 gives 1250, times 100 rounds to 125000, split into 1250 and 00, so
  // 1250.00; 5 gives 0.05 after the digits are padded to 005.
  long double v = std::strtold(std::string(text).c_str(), nullptr);
  v /= std::pow(10.0L, m.scale);
  long double factor = std::pow(10.0L, m.decimals);
  long double r = std::round(std::fabs(v) * factor);  // half away from zero
  // A value that rounds to zero loses its sign: -0.4 under MD0 prints 0.
  bool negative = v < 0 && r != 0;
  if (r == 0 && m.zero_blank) {
    out.clear();
    return true;
  }
  char buf[80];
  std::snprintf(buf, sizeof buf, "%.0Lf", r);
  std::string digits = buf;
  std::string whole, frac;
  if (m.decimals > 0) {
    if (digits.size() <= static_cast<size_t>(m.decimals))
      digits.insert(0, static_cast<size_t>(m.decimals) + 1 - digits.size(), '0');
    whole = digits.substr(0, digits.size() - static_cast<size_t>(m.decimals));
    frac = digits.substr(digits.size() - static_cast<size_t>(m.decimals));
  } else {
    whole = digits;
  }
  if (m.thousands) whole = with_thousands(whole);
  std::string s = (m.dollar ? "$" : "") + whole + (frac.empty() ? "" : "." + frac);
  if (negative) {
    switch (m.negative) {
      case '-': s += "-"; break;
      case 'C': s += "CR"; break;
      case '<': s = "<" + s + ">"; break;
      default: s = "-" + s; break;
    }
  } else if (m.negative == 'C') {
    s += "  ";
  } else if (m.debit) {
    s += "DB";
  }
  out = justify(s, m.width, m.justify, m.fill);
  return true;
}

struct DecimalCode {
  NumberMask mask;
  bool valid = true;
};

// MDn sets n decimals and an equal scale, and a second digit sets the scale on its own, so MD25
// shows 2 decimals of a value divided by 10^5. ML justifies left; P sets the scale to 0.
DecimalCode parse_decimal_code(std::string_view code) {
  DecimalCode c;
  c.mask.justify = up(code[1]) == 'L' ? 'L' : 'R';
  size_t i = 2;
  if (i < code.size() && is_digit(code[i])) {
    c.mask.decimals = code[i++] - '0';
    c.mask.scale = c.mask.decimals;
    if (i < code.size() && is_digit(code[i])) c.mask.scale = code[i++] - '0';
  }
  if (i < code.size() && up(code[i]) == 'P') {  // the value is already in external form
    c.mask.scale = 0;
    ++i;
  }
  i = parse_options(code, i, c.mask);
  if (i != code.size()) c.valid = false;
  return c;
}

// Reverses a decimal mask: takes <...>, a trailing CR or minus and a leading minus as signs, drops
// DB, commas, $ and blanks, then multiplies by 10^scale and rounds. <1,234.50> under MD2 gives
// -123450.
int32_t iconv_decimal(std::string_view text, const NumberMask& m, std::string& out) {
  std::string t;
  bool negative = false;
  std::string_view s = text;
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  if (s.size() >= 2 && s.front() == '<' && s.back() == '>') {
    negative = true;
    s = s.substr(1, s.size() - 2);
  }
  std::string u = upper(s);
  if (u.size() >= 2 && (u.ends_with("CR") || u.ends_with("DB"))) {
    negative = negative || u.ends_with("CR");
    u.resize(u.size() - 2);
  }
  if (!u.empty() && u.back() == '-') {
    // Trailing and leading minus each flip the sign, so two of them cancel.
    negative = !negative;
    u.pop_back();
  }
  for (char c : u)
    if (c != ',' && c != '$' && c != ' ') t += c;
  if (!t.empty() && t[0] == '-') {
    negative = !negative;
    t.erase(0, 1);
  }
  if (!is_number(t) || t[0] == '+') return kConvBadData;
  long double v = std::strtold(t.c_str(), nullptr) * std::pow(10.0L, m.scale);
  if (v > 9.0e17L) return kConvBadData;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.0Lf", std::round(v));
  out = buf;
  if (negative && out != "0") out.insert(0, "-");
  return kConvOk;
}

// ---- case and filters ----

int32_t case_conversion(std::string_view text, std::string_view code, std::string& out) {
  // MCU upper-cases, MCL lower-cases and MCT capitalises each word; MCA and MCN keep only letters
  // or digits, while MC/N and MC/A drop them instead. Any other MC code is bad.
  std::string c = upper(code.substr(2));
  out.clear();
  if (c == "U") {
    out = upper(text);
  } else if (c == "L") {
    for (char ch : text) out += text::lower(ch);
  } else if (c == "T") {
    bool start = true;
    for (char ch : text) {
      out += start ? up(ch) : text::lower(ch);
      // A word starts after any non-letter but an apostrophe: don't stop gives Don't Stop.
      start = !is_alpha(ch) && ch != '\'';
    }
  } else if (c == "A" || c == "/N") {
    for (char ch : text)
      if (c == "A" ? is_alpha(ch) : !is_digit(ch)) out += ch;
  } else if (c == "N" || c == "/A") {
    for (char ch : text)
      if (c == "N" ? is_digit(ch) : !is_alpha(ch)) out += ch;
  } else {
    return kConvBadCode;
  }
  return kConvOk;
}

// ---- groups: G[skip]delimiter count ----

int32_t group(std::string_view text, std::string_view code, std::string& out) {
  // Parses G, up to three digits of parts to skip, one delimiter and one to four digits of count:
  // G1.2 on A.B.C skips A and returns B.C.
  size_t i = 1, j = 1;
  while (j < code.size() && is_digit(code[j])) ++j;
  int skip = j > i ? std::atoi(std::string(code.substr(i, j - i)).c_str()) : 0;
  if (j >= code.size()) return kConvBadCode;
  char delim = code[j++];
  size_t k = j;
  while (k < code.size() && is_digit(code[k])) ++k;
  if (k == j || k != code.size() || j - i > 4 || k - j > 4) return kConvBadCode;
  int count = std::atoi(std::string(code.substr(j)).c_str());
  auto parts = split_marks(text, delim);
  out.clear();
  // A count past the last part returns only the parts there are.
  for (int n = 0; n < count && static_cast<size_t>(skip + n) < parts.size(); ++n) {
    if (n != 0) out += delim;
    out += parts[static_cast<size_t>(skip + n)];
  }
  return kConvOk;
}

enum class Direction { In, Out };

int32_t convert_one(std::string_view text, std::string_view code, Direction dir, std::string& out) {
  while (!code.empty() && code.front() == ' ') code.remove_prefix(1);
  while (!code.empty() && code.back() == ' ') code.remove_suffix(1);
  if (code.empty()) {
    out = text;
    return kConvOk;
  }
  char k = up(code[0]);
  std::string two_letters = upper(code.substr(0, 2));
  int32_t st = kConvBadCode;
  std::string result;
  if (k == 'D') {
    DateCode c = parse_date_code(code);
    if (c.valid) {
      if (text.empty())
        st = kConvOk;
      else
        st = dir == Direction::Out ? oconv_date(text, c, result) : iconv_date(text, c, result);
    }
  } else if (two_letters == "MT") {
    TimeCode c = parse_time_code(code);
    if (c.valid) {
      if (text.empty())
        st = kConvOk;
      else
        st = dir == Direction::Out ? oconv_time(text, c, result) : iconv_time(text, result);
    }
  } else if (two_letters == "MD" || two_letters == "MR" || two_letters == "ML") {
    DecimalCode c = parse_decimal_code(code);
    if (c.valid) {
      if (text.empty())
        st = kConvOk;
      else if (dir == Direction::Out)
        st = format_number(text, c.mask, result) ? kConvOk : kConvBadData;
      else
        st = iconv_decimal(text, c.mask, result);
    }
  } else if (two_letters == "MC") {
    st = case_conversion(text, code, result);
  } else if (k == 'G') {
    st = group(text, code, result);
  }
  // On failure an output conversion, or any bad code, gives back the input; an input conversion of
  // bad data gives empty.
  if (st == kConvOk)
    out = std::move(result);
  else
    out = dir == Direction::Out || st == kConvBadCode ? std::string(text) : std::string();
  return st;
}

// Each code between value marks is applied to the previous one's result; if any fails, the whole
// result falls back to the original text, or empty, by convert_one's rule, and its status is
// returned.
int32_t convert_all(std::string_view text, std::string_view code, Direction dir, std::string& out) {
  std::string cur(text);
  for (auto one : split_marks(code, kValueMark)) {
    std::string next;
    int32_t st = convert_one(cur, one, dir, next);
    if (st != kConvOk) {
      out = dir == Direction::Out || st == kConvBadCode ? std::string(text) : std::string();
      return st;
    }
    cur = std::move(next);
  }
  out = std::move(cur);
  return kConvOk;
}

std::string fold(const std::string& text, int width) {
  if (width <= 0 || static_cast<int>(text.size()) <= width) return text;
  std::string out;
  for (size_t i = 0; i < text.size(); i += static_cast<size_t>(width)) {
    if (i != 0) out += kTextMark;
    out += text.substr(i, static_cast<size_t>(width));
  }
  return out;
}

// T justification folds at blanks where it can.
std::string fold_words(const std::string& text, int width) {
  // Short text is padded to width. Longer text is wrapped at blanks into lines padded to width,
  // and a word longer than width is cut into width-sized pieces: THE QUICK FOX at width 5 gives
  // THE, QUICK, FOX.
  if (width <= 0 || static_cast<int>(text.size()) <= width) return justify(text, width, 'L', ' ');
  std::vector<std::string> lines;
  std::string cur;
  size_t i = 0;
  while (i < text.size()) {
    size_t e = text.find(' ', i);
    std::string word = text.substr(i, e == std::string::npos ? std::string::npos : e - i);
    i = e == std::string::npos ? text.size() : e + 1;
    while (static_cast<int>(word.size()) > width) {
      if (!cur.empty()) lines.push_back(cur), cur.clear();
      lines.push_back(word.substr(0, static_cast<size_t>(width)));
      word.erase(0, static_cast<size_t>(width));
    }
    if (cur.empty())
      cur = word;
    else if (static_cast<int>(cur.size() + 1 + word.size()) <= width)
      cur += " " + word;
    else
      lines.push_back(cur), cur = word;
  }
  if (!cur.empty()) lines.push_back(cur);
  std::string out;
  for (size_t k = 0; k < lines.size(); ++k) {
    if (k != 0) out += kTextMark;
    out += justify(lines[k], width, 'L', ' ');
  }
  return out;
}

}  // namespace

// Counts days in 400-year eras of 146097 days, with years that begin on 1 March so that a leap day
// is the last day of its year; January and February are then moved into the next calendar year.
// Subtracting 146096 first makes the era division round down for negative z.
void civil_from_internal(int64_t day, int& year, int& month, int& mday) {
  int64_t z = day - 732 + 719468;  // days since 1970-01-01, shifted to 0000-03-01
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  mday = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

// The reverse of civil_from_internal, using the same March-based years and eras, so converting
// back and forth returns the same date.
int64_t internal_from_civil(int year, int month, int mday) {
  int64_t y = year - (month <= 2 ? 1 : 0);
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + mday - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468 + 732;
}

int32_t oconv(std::string_view text, std::string_view code, std::string& out) {
  return convert_all(text, code, Direction::Out, out);
}

int32_t iconv(std::string_view text, std::string_view code, std::string& out) {
  return convert_all(text, code, Direction::In, out);
}

// Reads up to four width digits, an optional fill, a justification letter L, R, C or T, optional
// decimals and scale, then options and a mask. R2#12 on 1250.00 formats the number to 1250.00 and
// right-justifies it in 12 columns behind five blanks. A bad format returns false with out set to
// the text.
bool fmt(std::string_view text, std::string_view format, std::string& out) {
  out = text;
  NumberMask m;
  m.justify = 0;
  size_t i = 0;
  while (i < format.size() && is_digit(format[i])) ++i;
  if (i > 4) return false;
  int width = i > 0 ? std::atoi(std::string(format.substr(0, i)).c_str()) : 0;
  // 10'*'R and 10*R both make * the fill; a bare character counts as fill only when a
  // justification letter follows.
  if (i + 2 < format.size() && format[i] == '\'' && format[i + 2] == '\'') {
    m.fill = format[i + 1];
    i += 3;
  } else if (i + 1 < format.size() && std::string_view("LRCTlrct").find(format[i]) == std::string_view::npos &&
             std::string_view("LRCTlrct").find(format[i + 1]) != std::string_view::npos) {
    m.fill = format[i];
    ++i;
  }
  if (i >= format.size()) return false;
  char just = up(format[i++]);
  if (std::string_view("LRCT").find(just) == std::string_view::npos) return false;
  if (i < format.size() && is_digit(format[i])) {
    m.decimals = format[i++] - '0';
    m.numeric = true;
    if (i < format.size() && is_digit(format[i])) m.scale = format[i++] - '0';
  }
  char fill = m.fill;
  i = parse_options(format, i, m);
  if (i != format.size()) return false;
  if (m.width > 0)
    width = m.width;
  else
    m.fill = fill;
  std::string s(text);
  // The number is formatted without padding first, so the width and folding below apply to the
  // finished text.
  if (m.numeric && is_number(text)) {
    NumberMask plain = m;
    plain.width = 0;
    plain.justify = 'R';
    if (!format_number(text, plain, s)) return false;
  }
  if (just == 'T') {
    out = fold_words(s, width);
  } else if (width > 0 && static_cast<int>(s.size()) > width) {
    out = fold(s, width);
  } else {
    out = justify(s, width, just, m.fill);
  }
  return true;
}

}  // namespace devserver::engine
