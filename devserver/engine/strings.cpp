/*
 * Provides BASIC's string and dynamic-array functions as stateless functions over byte strings,
 * each returning a new string or filling its out-parameters. A dynamic array is taken apart with
 * split_marks at field, value and subvalue marks; extract, replace, insert and remove_element go
 * down one level at a time, and edit nests one lambda per level and joins the parts again with
 * that level's mark. locate searches a single level and, when given an order, stops where the text
 * would sort. field and field_store do the same kind of work on a one-byte delimiter instead of
 * marks.
 */
#include "devserver/text.h"
#include "devserver/engine/strings.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "devserver/engine/store.h"
#include "zelrpc/marks.h"

namespace devserver::engine {

namespace {

// Unlike split_marks, empty text yields no parts rather than one empty part, so writing element 1
// of "" gives just the new text, with no stray leading mark.
std::vector<std::string> parts_of(std::string_view s, char mark) {
  std::vector<std::string> out;
  if (s.empty()) return out;
  for (auto p : split_marks(s, mark)) out.emplace_back(p);
  return out;
}

using text::join;

// Applies fn to element `index` of c (1-based, -1 appends, 0 counts as 1), padding as needed.
template <typename F>
std::string edit(std::string_view c, char mark, int32_t index, F fn) {
  auto parts = parts_of(c, mark);
  // An index of -1 becomes size + 1, which appends, and 0 becomes 1. For example, index 4 on the
  // parts A and B pads to A, B, "", and then the new value, all joined by the mark.
  size_t i = index < 0 ? parts.size() + 1 : static_cast<size_t>(std::max(index, 1));
  if (parts.size() < i) parts.resize(i);
  parts[i - 1] = fn(std::string_view(parts[i - 1]));
  return join(parts, mark);
}

// Past the end it pads with empty elements so the text lands at position i; otherwise the element
// at i and those after it shift one place later, so inserting at 2 into A, B gives A, text, B.
std::string insert_at(std::string_view c, char mark, int32_t index, std::string_view text) {
  auto parts = parts_of(c, mark);
  size_t i = index < 0 ? parts.size() + 1 : static_cast<size_t>(std::max(index, 1));
  if (i > parts.size()) {
    parts.resize(i - 1);
    parts.emplace_back(text);
  } else {
    parts.insert(parts.begin() + static_cast<long>(i - 1), std::string(text));
  }
  return join(parts, mark);
}

// Element index of c, or nothing when it does not exist.
bool element(std::string_view c, char mark, int32_t index, std::string_view& out) {
  // Empty c has no elements at all, so a missing field reads as empty rather than as an error.
  if (index < 1) return false;
  auto parts = split_marks(c, mark);
  if (c.empty() || static_cast<size_t>(index) > parts.size()) return false;
  out = parts[static_cast<size_t>(index) - 1];
  return true;
}

std::string erase_at(std::string_view c, char mark, int32_t index) {
  auto parts = parts_of(c, mark);
  // An index out of range leaves the input unchanged.
  if (index < 1 || static_cast<size_t>(index) > parts.size()) return std::string(c);
  parts.erase(parts.begin() + index - 1);
  return join(parts, mark);
}

int compare_right(std::string_view a, std::string_view b) {
  // When both are numbers they compare by value, so "10" sorts after "9". Otherwise the shorter
  // text is padded on the left with blanks, so "B" against "AA" compares " B" with "AA" and comes
  // first.
  if (is_number(a) && is_number(b)) {
    double x = std::strtod(std::string(a).c_str(), nullptr), y = std::strtod(std::string(b).c_str(), nullptr);
    return x < y ? -1 : x > y ? 1 : 0;
  }
  // Right-justified text: the shorter one is padded with leading blanks.
  if (a.size() != b.size()) {
    std::string pa(a), pb(b);
    if (pa.size() < pb.size())
      pa.insert(0, pb.size() - pa.size(), ' ');
    else
      pb.insert(0, pa.size() - pb.size(), ' ');
    return pa.compare(pb) < 0 ? -1 : pa.compare(pb) > 0 ? 1 : 0;
  }
  int c = a.compare(b);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

int compare_left(std::string_view a, std::string_view b) {
  int c = a.compare(b);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

}  // namespace

// n marks give n + 1 parts, and empty input gives one empty part. The views point into s, so s
// must outlive them.
std::vector<std::string_view> split_marks(std::string_view s, char mark) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (;;) {
    size_t p = s.find(mark, start);
    if (p == std::string_view::npos) {
      out.push_back(s.substr(start));
      return out;
    }
    out.push_back(s.substr(start, p - start));
    start = p + 1;
  }
}

// A level number below 1 stops the descent and returns the whole element reached so far; an
// element that does not exist yields empty text.
std::string extract(std::string_view dyn, int32_t field, int32_t value, int32_t subvalue) {
  if (field < 1) return std::string(dyn);
  std::string_view f, v, s;
  if (!element(dyn, kFieldMark, field, f)) return {};
  if (value < 1) return std::string(f);
  if (!element(f, kValueMark, value, v)) return {};
  if (subvalue < 1) return std::string(v);
  if (!element(v, kSubvalueMark, subvalue, s)) return {};
  return std::string(s);
}

// A value or subvalue of 0 replaces the whole field or value. Missing fields and values are
// created empty by edit's padding.
std::string replace(std::string_view dyn, int32_t field, int32_t value, int32_t subvalue, std::string_view text) {
  return edit(dyn, kFieldMark, field, [&](std::string_view f) {
    if (value == 0) return std::string(text);
    return edit(f, kValueMark, value, [&](std::string_view v) {
      if (subvalue == 0) return std::string(text);
      return edit(v, kSubvalueMark, subvalue, [&](std::string_view) { return std::string(text); });
    });
  });
}

// Value 0 inserts a whole field at the top level; otherwise the field is edited in place and the
// text is inserted among its values or subvalues.
std::string insert(std::string_view dyn, int32_t field, int32_t value, int32_t subvalue, std::string_view text) {
  if (value == 0) return insert_at(dyn, kFieldMark, field, text);
  return edit(dyn, kFieldMark, field, [&](std::string_view f) {
    if (subvalue == 0) return insert_at(f, kValueMark, value, text);
    return edit(f, kValueMark, value, [&](std::string_view v) { return insert_at(v, kSubvalueMark, subvalue, text); });
  });
}

// The field, and the value when one is named, are checked first, so deleting something that is not
// there returns the input unchanged instead of letting edit pad it out. A subvalue out of range is
// left to erase_at.
std::string remove_element(std::string_view dyn, int32_t field, int32_t value, int32_t subvalue) {
  std::string_view f, v;
  if (!element(dyn, kFieldMark, field, f)) return std::string(dyn);
  if (value == 0) return erase_at(dyn, kFieldMark, field);
  if (!element(f, kValueMark, value, v)) return std::string(dyn);
  return edit(dyn, kFieldMark, field, [&](std::string_view fv) {
    if (subvalue == 0) return erase_at(fv, kValueMark, value);
    return edit(fv, kValueMark, value, [&](std::string_view vv) { return erase_at(vv, kSubvalueMark, subvalue); });
  });
}

bool locate(std::string_view text, std::string_view dyn, int32_t field, int32_t value, int32_t start,
            std::string_view order, int32_t& found, int32_t& position) {
  found = 0;
  position = 0;
  // "A" and "D" act as left-justified orders.
  bool ascending = order == "AL" || order == "AR" || order == "A";
  bool descending = order == "DL" || order == "DR" || order == "D";
  bool right = order == "AR" || order == "DR";
  // An empty order means an unsorted search. An unknown order returns false with found and
  // position still 0.
  if (!order.empty() && !ascending && !descending) return false;
  std::string_view area = dyn;
  char mark = kFieldMark;
  // A missing field or value leaves the area empty, so nothing is searched and position becomes
  // start, or 1.
  if (field >= 1) {
    std::string_view f, v;
    mark = kValueMark;
    area = element(dyn, kFieldMark, field, f) ? f : std::string_view();
    if (value >= 1) {
      mark = kSubvalueMark;
      area = element(area, kValueMark, value, v) ? v : std::string_view();
    }
  }
  std::vector<std::string_view> items;
  if (!area.empty()) items = split_marks(area, mark);
  // A start past the last item skips the loop, so position equals start.
  size_t i = start > 1 ? static_cast<size_t>(start) - 1 : 0;
  for (; i < items.size(); ++i) {
    if (items[i] == text) {
      found = 1;
      break;
    }
    if (ascending || descending) {
      int c = right ? compare_right(items[i], text) : compare_left(items[i], text);
      // With ascending items "A" and "C" and the text "B", the loop stops at "C" because it
      // compares greater, giving position 2 and found 0. An unsorted miss gives the item count
      // plus one.
      if ((ascending && c > 0) || (descending && c < 0)) break;  // the place it would go
    }
  }
  position = static_cast<int32_t>(i + 1);
  return true;
}

// With "a,b,c,d", ",", occurrence 2 and count 2, begin is 2; the first pass sets end to 4, the
// second stops at the comma at 5. The result is "b,c", with col1 2 and col2 6.
std::string field(std::string_view text, std::string_view delimiter, int32_t occurrence, int32_t count, int32_t& col1,
                  int32_t& col2) {
  col1 = col2 = 0;
  occurrence = std::max(occurrence, 1);
  count = std::max(count, 1);
  if (delimiter.empty()) {
    // With no delimiter the whole text is the first and only occurrence.
    if (occurrence != 1) return {};
    col2 = static_cast<int32_t>(text.size()) + 1;
    return std::string(text);
  }
  char d = delimiter[0];
  size_t begin = 0;
  for (int32_t k = 1; k < occurrence; ++k) {
    size_t p = text.find(d, begin);
    // There are fewer delimiters than the occurrence needs, so the result is empty with both
    // columns 0.
    if (p == std::string_view::npos) return {};
    begin = p + 1;
  }
  size_t end = begin;
  for (int32_t k = 0; k < count; ++k) {
    size_t p = text.find(d, end);
    if (p == std::string_view::npos) {
      end = text.size();
      break;
    }
    end = k + 1 == count ? p : p + 1;
  }
  col1 = begin == 0 ? 0 : static_cast<int32_t>(begin);  // the delimiter before, 1-based
  col2 = static_cast<int32_t>(end) + 1;
  return std::string(text.substr(begin, end - begin));
}

// With "a,b,c" and start 2, count 1 with "X" gives "a,X,c", and count -1 with "X,Y" gives
// "a,X,Y,c". When count > 0 the new fields are padded or cut to exactly count.
std::string field_store(std::string_view text, std::string_view delimiter, int32_t start, int32_t count,
                        std::string_view new_text) {
  if (delimiter.empty()) return std::string(text);
  char d = delimiter[0];
  std::vector<std::string> parts;
  for (auto p : split_marks(text, d)) parts.emplace_back(p);
  std::vector<std::string> fresh;
  for (auto p : split_marks(new_text, d)) fresh.emplace_back(p);
  size_t at = static_cast<size_t>(std::max(start, 1)) - 1;
  // A start beyond the end pads the text with empty fields.
  if (parts.size() < at) parts.resize(at);
  auto pos = parts.begin() + static_cast<long>(at);
  if (count > 0) {
    size_t n = static_cast<size_t>(count);
    fresh.resize(n);
    if (parts.size() < at + n) parts.resize(at + n);
    std::copy(fresh.begin(), fresh.end(), parts.begin() + static_cast<long>(at));
  } else {
    // The number of fields to drop is capped at those remaining after start.
    size_t drop = std::min(static_cast<size_t>(-static_cast<int64_t>(count)), parts.size() - at);
    pos = parts.erase(pos, pos + static_cast<long>(drop));
    parts.insert(pos, fresh.begin(), fresh.end());
  }
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i != 0) out += d;
    out += parts[i];
  }
  return out;
}

// The search moves on by one byte, so "aa" occurs twice in "aaa". An empty sub returns the text's
// length.
int32_t count(std::string_view text, std::string_view sub) {
  if (sub.empty()) return static_cast<int32_t>(text.size());
  int32_t n = 0;
  for (size_t p = text.find(sub); p != std::string_view::npos; p = text.find(sub, p + 1)) ++n;
  return n;
}

// The delimiter count plus one; an empty delimiter gives the text's length.
int32_t dcount(std::string_view text, std::string_view delimiter) {
  if (text.empty()) return 0;
  if (delimiter.empty()) return static_cast<int32_t>(text.size());
  return static_cast<int32_t>(std::count(text.begin(), text.end(), delimiter[0])) + 1;
}

// A byte of from with no counterpart in to is deleted. When a byte repeats in from, its first
// position decides.
std::string convert(std::string_view from, std::string_view to, std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    size_t p = from.find(c);
    if (p == std::string_view::npos)
      out += c;
    else if (p < to.size())
      out += to[p];
  }
  return out;
}

// Each byte from the subvalue mark upward becomes the byte just below it, so every mark drops one
// level.
std::string lower_marks(std::string_view dyn) {
  std::string out(dyn);
  for (char& c : out) {
    auto u = static_cast<unsigned char>(c);
    if (u >= static_cast<unsigned char>(zelrpc::kSubvalueMark)) c = static_cast<char>(u - 1);
  }
  return out;
}

// The inverse shift: each byte from the text mark through the field mark moves one byte up.
std::string raise_marks(std::string_view dyn) {
  std::string out(dyn);
  for (char& c : out) {
    auto u = static_cast<unsigned char>(c);
    if (u >= static_cast<unsigned char>(zelrpc::kTextMark) && u <= static_cast<unsigned char>(zelrpc::kFieldMark))
      c = static_cast<char>(u + 1);
  }
  return out;
}

// Empty text is not alphabetic; each byte is classified by std::isalpha.
bool alpha(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; });
}

// "B", "L", "F", "T" and "E" only strip ends. "R" and "D" also collapse inner runs to a single
// character, so "  a  b " becomes "a b". An option longer than one character is rejected.
bool trim(std::string_view text, std::string_view character, std::string_view option, std::string& out) {
  char ch = character.empty() ? ' ' : character[0];
  char opt = option.empty() ? 'R' : text::upper(option[0]);
  if (option.size() > 1 || std::string_view("RDABLFTE").find(opt) == std::string_view::npos) return false;
  bool lead = opt != 'T' && opt != 'E';
  bool trail = opt != 'L' && opt != 'F';
  std::string_view s = text;
  if (opt == 'A') {
    out.clear();
    for (char c : s)
      if (c != ch) out += c;
    return true;
  }
  if (lead)
    while (!s.empty() && s.front() == ch) s.remove_prefix(1);
  if (trail)
    while (!s.empty() && s.back() == ch) s.remove_suffix(1);
  out.clear();
  if (opt == 'R' || opt == 'D') {
    for (size_t i = 0; i < s.size(); ++i)
      if (!(s[i] == ch && i > 0 && s[i - 1] == ch)) out += s[i];
  } else {
    out = s;
  }
  return true;
}

// A digit is required, so "-" and "." alone are not numbers, while "1." and ".5" are.
bool is_number(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  bool digits = false, point = false;
  for (; i < s.size(); ++i) {
    if (std::isdigit(static_cast<unsigned char>(s[i])))
      digits = true;
    else if (s[i] == '.' && !point)
      point = true;
    else
      return false;
  }
  return digits;
}

// NaN and infinity give "0". Other values are rounded to four decimals with trailing zeros and
// point removed, so 2.5 gives "2.5", and -0.00001 becomes "-0" and then "0".
std::string number_text(double v) {
  if (std::isnan(v) || std::isinf(v)) return "0";
  if (v == std::floor(v) && std::fabs(v) < 1e15) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f", v);
    // A negative zero prints as "-0" and is turned into "0".
    return std::string(buf) == "-0" ? "0" : buf;
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.4f", v);  // BASIC's default precision
  std::string s = buf;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  if (s == "-0") s = "0";
  return s;
}

}  // namespace devserver::engine
