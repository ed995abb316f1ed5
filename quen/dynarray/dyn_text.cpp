/*
 * Walks and edits dynamic-array text, in which SM, AM, VM and SVM marks nest as separators, for
 * both UTF-16 text and byte strings through shared templates. find_in_text locates an attribute,
 * value or subvalue with part_of, counting 1-based parts and reporting how many separators are
 * missing when the text is too short. Replace, insert and delete use those missing counts to pad
 * with marks, or to choose which adjoining mark goes with an element. An optional WalkHint records
 * the last part found at each level so repeated walks resume there, and every edit calls
 * changed_from to drop or re-measure records past the edit point.
 */
#include "quen/dynarray/dyn_text.h"

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "platform/codepage/codepage.h"

namespace quenclodbc {

namespace {

constexpr size_t npos = std::u16string_view::npos;

// Level of a character: SM above AM above VM above SVM; every other character none.
int rank(char16_t c) {
  switch (c) {
    case kSVM: return 1;
    case kVM: return 2;
    case kAM: return 3;
    case kSM: return 4;
    default: return 0;
  }
}
// Ranks are compared strictly, so an ordinary character is never above anything and no mark is
// above another of its own kind.
bool above(char16_t c, char16_t mark) { return rank(c) > rank(mark); }

// The first `mark` in [from, end): eight characters at a time, as memchr does with bytes.
size_t find_in(std::u16string_view t, char16_t mark, size_t from, size_t end) {
  const char16_t* s = t.data();
  size_t i = from;
  // _mm_movemask_epi8 yields two bits per matching 16-bit lane, so halving the trailing-zero count
  // gives the lane. A match in lane 3 sets bits 6 and 7, and 6 / 2 = 3.
  const __m128i m = _mm_set1_epi16(static_cast<short>(mark));
  for (; i + 8 <= end; i += 8) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(v, m)));
    if (bits != 0) return i + static_cast<size_t>(std::countr_zero(bits)) / 2;
  }
  // Fewer than eight characters remain here, and they are checked one by one.
  for (; i < end; ++i)
    if (s[i] == mark) return i;
  return npos;
}

size_t find_in(std::string_view t, char mark, size_t from, size_t end) {
  // An empty or inverted range is a miss without calling memchr.
  if (from >= end) return npos;
  const void* hit = std::memchr(t.data() + from, mark, end - from);
  return hit != nullptr ? static_cast<size_t>(static_cast<const char*>(hit) - t.data()) : npos;
}

template <class Ch>
using View = std::basic_string_view<Ch>;
template <class Ch>
using Text = std::basic_string<Ch>;

// Bytes widen through unsigned char, so values above 127 compare as 128 to 255 instead of negative
// numbers.
char16_t code(char c) { return static_cast<unsigned char>(c); }
char16_t code(char16_t c) { return c; }
template <class Ch>
constexpr Ch as(char16_t mark) {
  return static_cast<Ch>(mark);
}

void as_text(std::u16string_view t, std::u16string& out) { out.assign(t); }
// Byte text is converted through platform::codepage::to_text.
void as_text(std::string_view t, std::u16string& out) { platform::codepage::to_text(t, out); }

struct Part {
  size_t begin, end;
  // How many separators the range lacked to reach the requested part, or 0 when the part exists.
  int32_t missing;
};

// Part n (n >= 1) of [b, e) split by mark. A record `h` of an earlier part of the same range
// lets the search start where that part ends; `inside` is a position within the recorded part
// known to lie before its end (where a record one level down begins).
template <class Ch>
[[gnu::always_inline]] inline Part part_of(View<Ch> t, size_t b, size_t e, int32_t n, Ch mark,
                                           WalkHint::Level* h = nullptr, size_t inside = 0) {
  size_t s = b;
  int32_t k = 1;
  // A record is used only if it lies wholly inside [b, e) and names a part no later than n. An
  // unknown end is measured first, starting the search at the clamped inside position.
  if (h != nullptr && h->n >= 1 && h->n <= n && h->begin >= b && h->begin <= e &&
      (h->end == WalkHint::kUnknown || (h->end >= h->begin && h->end <= e))) {
    if (h->end == WalkHint::kUnknown) {
      size_t m = find_in(t, mark, std::clamp(inside, h->begin, e), e);
      h->end = m == npos ? e : m;
    }
    if (h->n == n) return {h->begin, h->end, 0};
    // A recorded part ending at e means no further mark exists, so n - h->n separators are
    // missing.
    if (h->end == e) return {e, e, n - h->n};
    s = h->end + 1;
    k = h->n + 1;
  }
  // Example: "a^b" with n = 4 finds the mark at 1 and then none, returning {e, e, 2}. Two AMs more
  // would reach part 4.
  for (; k < n; ++k) {
    size_t m = find_in(t, mark, s, e);
    if (m == npos) return {e, e, n - k};
    s = m + 1;
  }
  size_t pe = find_in(t, mark, s, e);
  return {s, pe == npos ? e : pe, 0};
}

int effective_mode(std::u16string_view a, std::u16string_view b, int mode) {
  // Text mode falls back to binary comparison whenever either side contains kMarkRun.
  if (mode == kText && (kMarkRun.find(a) != npos || kMarkRun.find(b) != npos)) return kBinary;
  return mode;
}

// Compares code units after optional folding, and a shorter prefix sorts first, so in text mode
// "AB" against "abc" gives -1.
int cmp(std::u16string_view a, std::u16string_view b, int mode) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    char16_t x = mode == kText ? fold(a[i]) : a[i];
    char16_t y = mode == kText ? fold(b[i]) : b[i];
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

std::u16string folded(std::u16string_view s) {
  std::u16string out(s);
  for (auto& c : out) c = fold(c);
  return out;
}

}  // namespace

char16_t fold(char16_t c) {
  if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 32);
  // Besides a to z, characters 0xE0 to 0xFE other than 0xF7 are also lowered by 32.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 32);
  return c;
}

bool equal_text(std::u16string_view a, std::u16string_view b, int mode) { return cmp(a, b, mode) == 0; }

void WalkHint::changed_from(size_t p) {
  // Records are nested from top to bottom. An edit before a record's begin, or an empty record,
  // clears that record and all deeper ones, while an edit inside a record keeps its begin but
  // makes its end unknown.
  for (size_t i = 0; i < 3; ++i) {
    Level& l = level[i];
    if (l.n == 0 || p < l.begin) {
      for (size_t j = i; j < 3; ++j) level[j] = {};
      return;
    }
    if (l.end != kUnknown && p <= l.end) l.end = kUnknown;
  }
}

namespace {

// Inlined, as part_of is: the caller then reads the results from registers. Through memory,
// the test of the missing counts loaded 8 bytes that two 4-byte stores had just written, and
// that store forwarding stall cost a third of a walk's time.
template <class Ch>
[[gnu::always_inline]] inline Element find_in_text(View<Ch> t, int32_t amc, int32_t vmc, int32_t svmc, WalkHint* hint) {
  Element e;
  // The level is the deepest one the counts name: AM when vmc is 0, VM when svmc is 0, otherwise
  // SVM.
  e.level = vmc == 0 ? kAM : svmc == 0 ? kVM : kSVM;
  if (amc <= 0) return e;
  // Level i's record may serve only while it belongs to the element just found a level up.
  bool usable = hint != nullptr;
  auto record = [&](size_t i) -> WalkHint::Level* { return usable ? &hint->level[i] : nullptr; };
  // The largest begin among deeper records lies inside the recorded part, so an end search may
  // start there.
  auto inside = [&](size_t i) {
    size_t from = 0;
    if (usable)
      for (size_t j = i + 1; j < 3; ++j)
        if (hint->level[j].n != 0) from = std::max(from, hint->level[j].begin);
    return from;
  };
  auto remember = [&](size_t i, int32_t n, const Part& p) {
    if (!usable) return;
    if (p.missing != 0) {
      usable = false;
      return;
    }
    WalkHint::Level& l = hint->level[i];
    // A different part at this level invalidates every deeper record, because those belonged to
    // the old part.
    if (l.n != n || l.begin != p.begin)
      for (size_t j = i + 1; j < 3 && hint->level[j].n != 0; ++j) hint->level[j] = {};
    l = {n, p.begin, p.end};
  };
  Part a = part_of<Ch>(t, 0, t.size(), amc, as<Ch>(kAM), record(0), inside(0));
  remember(0, amc, a);
  e.miss_am = a.missing;
  size_t pb = a.begin, pe = a.end;
  if (vmc != 0) {
    // A negative value count names the point just past the attribute, where an appended value
    // goes. A negative subvalue count does the same within the value.
    if (vmc < 0) {
      pb = pe;
    } else {
      Part v = part_of<Ch>(t, pb, pe, vmc, as<Ch>(kVM), record(1), inside(1));
      remember(1, vmc, v);
      e.miss_vm = v.missing;
      pb = v.begin;
      pe = v.end;
      if (svmc < 0) {
        pb = pe;
      } else if (svmc > 0) {
        Part s = part_of<Ch>(t, pb, pe, svmc, as<Ch>(kSVM), record(2), inside(2));
        remember(2, svmc, s);
        e.miss_svm = s.missing;
        pb = s.begin;
        pe = s.end;
      }
    }
  }
  e.pos = pb;
  e.len = pe - pb;
  return e;
}

// The element's characters, or nothing when it does not exist.
template <class Ch>
View<Ch> element_of(View<Ch> text, int32_t amc, int32_t vmc, int32_t svmc, WalkHint* hint) {
  // Negative counts name an append position, not an element, so they read as empty. Zero vmc
  // forces the subvalue count to 0.
  if (amc <= 0 || vmc < 0 || svmc < 0) return {};
  Element e = find_in_text(text, amc, vmc, vmc == 0 ? 0 : svmc, hint);
  if (e.missing()) return {};
  return text.substr(e.pos, e.len);
}

}  // namespace

Element find_element(std::u16string_view t, int32_t amc, int32_t vmc, int32_t svmc, WalkHint* hint) {
  return find_in_text(t, amc, vmc, svmc, hint);
}

Element find_element(std::string_view t, int32_t amc, int32_t vmc, int32_t svmc, WalkHint* hint) {
  return find_in_text(t, amc, vmc, svmc, hint);
}

std::u16string extract(std::u16string_view text, int32_t amc, int32_t vmc, int32_t svmc, WalkHint* hint) {
  return std::u16string(element_of(text, amc, vmc, svmc, hint));
}

void extract_into(std::u16string_view text, int32_t amc, int32_t vmc, int32_t svmc, std::u16string& out,
                  WalkHint* hint) {
  as_text(element_of(text, amc, vmc, svmc, hint), out);
}

void extract_into(std::string_view bytes, int32_t amc, int32_t vmc, int32_t svmc, std::u16string& out, WalkHint* hint) {
  as_text(element_of(bytes, amc, vmc, svmc, hint), out);
}

namespace {

// Appends an attribute: the old text, an AM, the value's leading marks, the value.
template <class Ch>
void append_attribute(Text<Ch>& text, int32_t vmc, int32_t svmc, View<Ch> value, WalkHint* hint) {
  // Only text past the current end changes, so records before it stay valid.
  if (hint != nullptr) hint->changed_from(text.size());
  if (!text.empty()) text += as<Ch>(kAM);
  // Example: vmc 3 with svmc 0 adds two VMs, so the value lands as value 3 of the new attribute.
  if (vmc > 0) text.append(static_cast<size_t>(vmc - 1), as<Ch>(kVM));
  if (svmc > 0) text.append(static_cast<size_t>(svmc - 1), as<Ch>(kSVM));
  text += value;
}

template <class Ch>
Text<Ch> filler(View<Ch> t, const Element& e, int32_t vmc, int32_t svmc) {
  // Missing separators become marks of their own level, padding the text out to the requested
  // element.
  Text<Ch> f(static_cast<size_t>(e.miss_am), as<Ch>(kAM));
  f.append(static_cast<size_t>(e.miss_vm), as<Ch>(kVM));
  f.append(static_cast<size_t>(e.miss_svm), as<Ch>(kSVM));
  char16_t before = e.pos > 0 ? code(t[e.pos - 1]) : 0;
  // Appending a value after a non-empty attribute needs a VM first. No VM is added when the
  // preceding character is already an AM or SM, or when the element sits at the start.
  if (vmc < 0 && e.pos > 0 && e.miss_am == 0 && !above(before, kVM)) f += as<Ch>(kVM);
  if (svmc < 0 && e.pos > 0 && e.miss_am == 0 && e.miss_vm == 0 && !above(before, kSVM)) f += as<Ch>(kSVM);
  return f;
}

template <class Ch>
void replace_in(Text<Ch>& text, int32_t amc, int32_t vmc, int32_t svmc, View<Ch> value, WalkHint* hint) {
  // A zero count makes the deeper counts meaningless, so they are cleared.
  if (amc == 0) vmc = svmc = 0;
  if (vmc == 0) svmc = 0;
  // amc 0 inserts the value as a new first attribute ahead of the old text.
  if (amc == 0) {
    if (hint != nullptr) hint->changed_from(0);
    Text<Ch> out(value);
    if (!text.empty()) {
      out += as<Ch>(kAM);
      out += text;
    }
    text = std::move(out);
    return;
  }
  if (amc < 0) return append_attribute(text, vmc, svmc, value, hint);
  Element e = find_in_text<Ch>(text, amc, vmc, svmc, hint);
  if (hint != nullptr) hint->changed_from(e.pos);
  Text<Ch> f = filler<Ch>(text, e, vmc, svmc);
  if (f.empty()) {
    // With no filler, the value replaces the element in place.
    text.replace(e.pos, e.len, value);  // the usual case: no copy of the value first
    return;
  }
  f += value;
  text.replace(e.pos, e.len, f);
}

template <class Ch>
void insert_in(Text<Ch>& text, int32_t amc, int32_t vmc, int32_t svmc, View<Ch> value, WalkHint* hint) {
  if (amc == 0) vmc = svmc = 0;
  if (vmc == 0) svmc = 0;
  if (amc < 0) return append_attribute(text, vmc, svmc, value, hint);
  Element e = find_in_text<Ch>(text, amc, vmc, svmc, hint);
  if (hint != nullptr) hint->changed_from(e.pos);
  Text<Ch> f = filler<Ch>(text, e, vmc, svmc);
  f += value;
  // A separator of the element's own level follows the value unless a higher mark or the end
  // follows it, so "a^b" with attribute 2 inserted as X becomes "a^X^b".
  if (e.pos < text.size() && !above(code(text[e.pos]), e.level)) f += as<Ch>(e.level);
  text.insert(e.pos, f);
}

template <class Ch>
void delete_in(Text<Ch>& text, int32_t amc, int32_t vmc, int32_t svmc, WalkHint* hint) {
  if (amc == 0) vmc = svmc = 0;
  if (vmc == 0) svmc = 0;
  // Append positions hold nothing to delete, and neither does a missing element.
  if (amc < 0 || vmc < 0 || svmc < 0) return;
  Element e = find_in_text<Ch>(text, amc, vmc, svmc, hint);
  if (e.missing()) return;
  size_t p = e.pos, n = e.len;
  bool has_b = p > 0, has_a = p + n < text.size();
  char16_t b = has_b ? code(text[p - 1]) : 0, a = has_a ? code(text[p + n]) : 0;
  // One adjoining separator goes with the element. The following one is taken when it has the same
  // level and nothing higher precedes it, otherwise the preceding one if it is not higher. So
  // deleting attribute 2 of "a^b^c" erases "^b".
  if (has_a && a == e.level && (!has_b || above(b, a))) {
    n += 1;
  } else if (has_b && !above(b, e.level)) {
    p -= 1;
    n += 1;
  }
  if (hint != nullptr) hint->changed_from(p);
  text.erase(p, n);
}

}  // namespace

void replace_element(std::u16string& text, int32_t amc, int32_t vmc, int32_t svmc, std::u16string_view value,
                     WalkHint* hint) {
  replace_in(text, amc, vmc, svmc, value, hint);
}
void replace_element(std::string& bytes, int32_t amc, int32_t vmc, int32_t svmc, std::string_view value,
                     WalkHint* hint) {
  replace_in(bytes, amc, vmc, svmc, value, hint);
}
void insert_element(std::u16string& text, int32_t amc, int32_t vmc, int32_t svmc, std::u16string_view value,
                    WalkHint* hint) {
  insert_in(text, amc, vmc, svmc, value, hint);
}
void insert_element(std::string& bytes, int32_t amc, int32_t vmc, int32_t svmc, std::string_view value,
                    WalkHint* hint) {
  insert_in(bytes, amc, vmc, svmc, value, hint);
}
void delete_element(std::u16string& text, int32_t amc, int32_t vmc, int32_t svmc, WalkHint* hint) {
  delete_in(text, amc, vmc, svmc, hint);
}
void delete_element(std::string& bytes, int32_t amc, int32_t vmc, int32_t svmc, WalkHint* hint) {
  delete_in(bytes, amc, vmc, svmc, hint);
}

int32_t count_of(std::u16string_view text, std::u16string_view delimiter, int mode) {
  // An empty delimiter counts every character.
  if (delimiter.empty()) return static_cast<int32_t>(text.size());
  if (kMarkRun.find(delimiter) != npos) mode = kBinary;
  std::u16string ft, fd;
  if (mode == kText) {
    ft = folded(text);
    fd = folded(delimiter);
    text = ft;
    delimiter = fd;
  }
  int32_t n = 0;
  // Searching resumes one past each hit, so overlapping matches count, and "aaa" holds "aa" twice.
  for (size_t p = text.find(delimiter); p != npos; p = text.find(delimiter, p + 1)) ++n;
  return n;
}

int compare_element(std::u16string_view a, std::u16string_view b, bool right_justified, int mode) {
  // Right-justified comparison ranks a longer element above a shorter one. Only elements of equal
  // length are compared character by character, and kMarkRun does not switch the mode here.
  if (right_justified) {
    if (b.size() < a.size()) return 1;
    if (b.size() > a.size()) return -1;
    return cmp(a, b, mode);
  }
  return cmp(a, b, effective_mode(a, b, mode));
}

namespace {

template <class Ch>
Located locate_in(View<Ch> text, std::u16string_view sub, int32_t amc, int32_t vmc, int32_t start,
                  std::u16string_view sequence, int mode) {
  if (amc < 0) amc = 0;
  if (start < 1) start = 1;
  std::u16string container;
  char16_t sep = kAM;
  // The container is the attribute, split by VM, or the value, split by SVM. amc 0 searches the
  // whole text split by AM.
  if (amc > 0) {
    Element e = find_in_text(text, amc, vmc, 0, nullptr);
    if (!e.missing()) as_text(text.substr(e.pos, e.len), container);
    sep = vmc == 0 ? kVM : kSVM;
  } else {
    as_text(text, container);
  }
  if (container.empty()) return {false, start};
  // A trailing separator lets every element, the last included, end at a found separator.
  container += sep;
  size_t p = 0;
  // Fewer than start elements gives not found at start itself.
  for (int32_t k = 1; k < start; ++k) {
    size_t m = container.find(sep, p);
    if (m == npos || m + 1 >= container.size()) return {false, start};
    p = m + 1;
  }
  int order = 0;  // 1 ascending, -1 descending, 0 unordered
  bool right = false;
  // The first sequence character chooses ascending "A" or descending "D", and the second, when
  // "R", chooses right-justified comparison.
  if (sequence.size() >= 2) {
    char16_t o = fold(sequence[0]);
    order = o == u'A' ? 1 : o == u'D' ? -1 : 0;
    right = fold(sequence[1]) == u'R';
  }
  int32_t index = start;
  while (p < container.size()) {
    size_t m = container.find(sep, p);
    std::u16string_view elem = std::u16string_view(container).substr(p, m - p);
    int r = compare_element(sub, elem, right, mode);
    if (r == 0) return {true, index};
    // In ordered search the scan stops where sub would sort, returning that index as the insertion
    // place.
    if ((order == 1 && r < 0) || (order == -1 && r > 0)) return {false, index};
    p = m + 1;
    ++index;
  }
  // An unordered miss returns one past the last element.
  return {false, index};
}

}  // namespace

Located locate(std::u16string_view text, std::u16string_view sub, int32_t amc, int32_t vmc, int32_t start,
               std::u16string_view sequence, int mode) {
  return locate_in(text, sub, amc, vmc, start, sequence, mode);
}

Located locate(std::string_view bytes, std::u16string_view sub, int32_t amc, int32_t vmc, int32_t start,
               std::u16string_view sequence, int mode) {
  return locate_in(bytes, sub, amc, vmc, start, sequence, mode);
}

int32_t convert(std::u16string& text, std::u16string_view from, std::u16string_view to, int mode) {
  std::u16string copy = mode == kText ? folded(text) : text;
  std::u16string f = mode == kText ? folded(from) : std::u16string(from);
  std::vector<int32_t> action(text.size(), -1);
  int32_t matches = 0;
  // Each matching position of the text takes the index of the last from character that equals it.
  // matches counts every hit found.
  for (size_t i = 0; i < f.size(); ++i) {
    for (size_t j = copy.find(f[i]); j != npos; j = copy.find(f[i], j + 1)) {
      action[j] = static_cast<int32_t>(i);
      ++matches;
    }
  }
  std::u16string out;
  out.reserve(text.size());
  for (size_t j = 0; j < text.size(); ++j) {
    if (action[j] < 0) {
      out += text[j];
    } else if (static_cast<size_t>(action[j]) < to.size()) {
      out += to[static_cast<size_t>(action[j])];
    }
  }
  text = std::move(out);
  return matches;
}

// Gives the 1-based position of the instance-th case-folded occurrence, counting overlaps. "abab"
// with search "ab" and instance 2 gives 3, and any miss or an instance below 1 gives 0.
int32_t index_of(std::u16string_view text, std::u16string_view search, int32_t instance) {
  if (instance < 1) return 0;
  std::u16string t = folded(text), s = folded(search);
  size_t from = 0;
  int32_t at = 0;
  for (int32_t k = 0; k < instance; ++k) {
    if (from > t.size()) return 0;
    size_t p = t.find(s, from);
    if (p == npos) return 0;
    at = static_cast<int32_t>(p) + 1;
    from = p + 1;
  }
  return at;
}

void trim_blanks(std::u16string& text) {
  std::u16string out;
  out.reserve(text.size());
  for (char16_t c : text) {
    // Leading blanks are skipped and runs collapse to one blank, and a single trailing blank is
    // removed after the loop.
    if (c == u' ' && (out.empty() || out.back() == u' ')) continue;
    out += c;
  }
  if (!out.empty() && out.back() == u' ') out.pop_back();
  text = std::move(out);
}

std::u16string sort_elements(std::u16string_view t) {
  if (t.empty()) return {};
  size_t pa = t.find(kAM), pv = t.find(kVM);
  // The join character is whichever of AM and VM occurs first in the text, and it alone separates
  // the sorted items.
  char16_t join = pa != npos && (pv == npos || pa < pv) ? kAM : kVM;
  std::vector<std::u16string> items;
  size_t p = 0;
  for (;;) {
    size_t m = t.find_first_of(u"\u00FE\u00FD", p);
    items.emplace_back(t.substr(p, m == npos ? npos : m - p));
    if (m == npos) break;
    p = m + 1;
  }
  // Items sort by raw code units, so the order is case-sensitive.
  std::sort(items.begin(), items.end());
  std::u16string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i != 0) out += join;
    out += items[i];
  }
  return out;
}

}  // namespace quenclodbc
