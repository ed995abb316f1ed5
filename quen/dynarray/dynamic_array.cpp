/*
 * Implements the dynamic array object. It keeps a record's text as Latin-1 bytes, or as UTF-16
 * once any character above U+00FF appears, and sends each field operation to the matching
 * dyn_text.h overload together with the array's walk hint. Setting the text chooses the form and
 * clears the hint. Replace and insert switch the array to UTF-16 when the value doesn't fit in
 * bytes. Operations on the whole text go through rewrite, which works on UTF-16 and stores the
 * result back through set_text. The member table at the end maps each dispatch id to these
 * methods, with small helpers that convert variants or throw.
 */
#include "quen/dynarray/dynamic_array.h"

#include <cmath>

#include "platform/codepage/codepage.h"
#include "quen/common/members.h"
#include "quen/environment/environment.h"
#include "quen/selectlist/select_list.h"

namespace quenclodbc {

namespace {

// The text as Latin-1 bytes into out; false when a character has no such byte.
bool to_latin1(std::u16string_view t, std::string& out) {
  // Sized to the whole text before checking, so a false return leaves a partial copy in out.
  // set_text then clears it, and bytes_for leaves value_bytes_ unused.
  out.resize(t.size());
  char* d = out.data();
  for (char16_t c : t) {
    // Latin-1 maps U+0000..U+00FF one to one onto bytes, so the first character above 0xFF ends
    // the conversion.
    if (c > 0xFF) return false;
    *d++ = static_cast<char>(c);
  }
  return true;
}

}  // namespace

// set_text picks the form and clears the hint before the name, environment and bound flag are
// stored. A bound array with a non-null environment takes its mode() from that environment's
// casing.
au::ComPtr<DynamicArray> DynamicArray::make(std::u16string text, std::u16string name, au::ComPtr<Environment> env,
                                            bool bound) {
  auto a = au::ComPtr<DynamicArray>::adopt(new DynamicArray());
  a->set_text(text);
  a->name_ = std::move(name);
  a->env_ = std::move(env);
  a->bound_ = bound;
  return a;
}

au::ComPtr<DynamicArray> DynamicArray::copy() const {
  // Starts from empty text, then copies both stores and the wide flag directly, so nothing is
  // converted. The copy's hint stays cleared from make, and its part_ buffer stays empty.
  auto a = make(u"", name_, env_, bound_);
  a->bytes_ = bytes_;
  a->wtext_ = wtext_;
  a->wide_ = wide_;
  return a;
}

// Returns a fresh string on each call. In byte form this converts the whole text through the code
// page, so each call costs a pass over the text.
std::u16string DynamicArray::text() const { return wide_ ? wtext_ : platform::codepage::to_text(bytes_); }

void DynamicArray::set_text(std::u16string_view t) {
  // Any new text makes every position the hint recorded meaningless.
  hint_.clear();
  // to_latin1 fills bytes_ directly, and the text goes to wtext_ only when that fails. For
  // example, u"é" (U+00E9) stays as one byte, while U+20AC makes the array wide.
  wide_ = !to_latin1(t, bytes_);
  if (wide_) {
    bytes_.clear();
    // Releasing the unused store leaves only one form taking memory.
    bytes_.shrink_to_fit();
    wtext_.assign(t);
  } else {
    wtext_.clear();
    wtext_.shrink_to_fit();
  }
}

// Called before each change that adds a value. An array that is already wide stays wide, and the
// call returns null at once.
const std::string* DynamicArray::bytes_for(std::u16string_view value) {
  if (!wide_) {
    if (to_latin1(value, value_bytes_)) return &value_bytes_;
    // Positions count characters either way, so the hint stays true.
    platform::codepage::to_text(bytes_, wtext_);
    bytes_.clear();
    bytes_.shrink_to_fit();
    wide_ = true;
  }
  return nullptr;
}

// The returned reference aliases part_, so the next extract_str overwrites what a caller still
// holds. The hint lets consecutive indexes resume from the last element found.
const std::u16string& DynamicArray::extract_str(int32_t amc, int32_t vmc, int32_t svmc) {
  if (wide_)
    extract_into(wtext_, amc, vmc, svmc, part_, &hint_);
  else
    extract_into(bytes_, amc, vmc, svmc, part_, &hint_);
  return part_;
}

void DynamicArray::replace(int32_t amc, int32_t vmc, int32_t svmc, std::u16string_view value) {
  // When the value fits Latin-1, *b points at value_bytes_, which is reused between calls.
  // Otherwise bytes_for has already widened the array, so wtext_ is current.
  if (const std::string* b = bytes_for(value))
    replace_element(bytes_, amc, vmc, svmc, *b, &hint_);
  else
    replace_element(wtext_, amc, vmc, svmc, value, &hint_);
}

// Follows the same rule as replace: the array stays in bytes only when the inserted value fits
// Latin-1.
void DynamicArray::insert(int32_t amc, int32_t vmc, int32_t svmc, std::u16string_view value) {
  if (const std::string* b = bytes_for(value))
    insert_element(bytes_, amc, vmc, svmc, *b, &hint_);
  else
    insert_element(wtext_, amc, vmc, svmc, value, &hint_);
}

// A deletion adds no characters, so the current form always serves and no widening check is
// needed.
void DynamicArray::remove(int32_t amc, int32_t vmc, int32_t svmc) {
  if (wide_)
    delete_element(wtext_, amc, vmc, svmc, &hint_);
  else
    delete_element(bytes_, amc, vmc, svmc, &hint_);
}

// Read-only: locate is passed no hint, so it neither uses nor updates one.
Located DynamicArray::locate(std::u16string_view sub, int32_t amc, int32_t vmc, int32_t start,
                             std::u16string_view sequence, int m) const {
  return wide_ ? quenclodbc::locate(wtext_, sub, amc, vmc, start, sequence, m)
               : quenclodbc::locate(bytes_, sub, amc, vmc, start, sequence, m);
}

// When both sides parse as numbers, they are compared after rounding to 32-bit integers. So "2.4"
// and "2.5" both equal "2" (halves go to even), and "3.5" equals "4". Otherwise the texts are
// compared in the array's mode, not right-justified.
bool DynamicArray::equal_str(std::u16string_view s) const {
  double x = 0, y = 0;
  std::u16string t = text();
  if (au::parse_number(t, &x) && au::parse_number(s, &y)) {
    auto to_long = [](double v) {
      double r = std::nearbyint(v);  // halves to even in the default rounding mode
      // NaN, and any value outside the 32-bit range, fails this test and raises kOverflow instead
      // of being compared.
      if (!(r >= -2147483648.0 && r <= 2147483647.0)) throw QuenError(kOverflow);
      return static_cast<int32_t>(r);
    };
    return to_long(x) == to_long(y);
  }
  return compare_element(t, s, false, mode()) == 0;
}

// The new select list is initialised from this array's current state. adopt takes the new object's
// single reference.
au::ComPtr<SelectList> DynamicArray::brSelect() {
  auto l = au::ComPtr<SelectList>::adopt(new SelectList());
  l->rsInitializeDynamicArray(*this);
  return l;
}

// Each of these converters throws a QuenError carrying the failing HRESULT, so a variant of the
// wrong kind ends the member call.
std::u16string text_of(const au::Variant& v) {
  std::u16string s;
  if (au::HRESULT hr = au::to_text(v, &s); au::failed(hr)) throw QuenError(hr);
  return s;
}

int32_t long_of(const au::Variant& v) {
  int32_t n = 0;
  if (au::HRESULT hr = au::to_i4(v, &n); au::failed(hr)) throw QuenError(hr);
  return n;
}

bool bool_of(const au::Variant& v) {
  bool b = false;
  if (au::HRESULT hr = au::to_bool(v, &b); au::failed(hr)) throw QuenError(hr);
  return b;
}

// Formatted by std::to_string, so a negative value gets a leading '-' and there is no digit
// grouping.
std::u16string number_text(int64_t n) { return au::from_utf8(std::to_string(n)); }

// Accepts an optional '-' followed by 1 to 10 ASCII digits. "-2147483648" passes, "2147483648"
// fails the range check, and "+5" and " 5" fail the digit check. On failure out is left unchanged.
bool read_number(std::u16string_view s, int32_t& out) {
  bool neg = !s.empty() && s[0] == u'-';
  if (neg) s.remove_prefix(1);
  // Ten digits cannot overflow int64, so the 32-bit range is checked only after the loop.
  if (s.empty() || s.size() > 10) return false;
  int64_t v = 0;
  for (char16_t c : s) {
    if (c < u'0' || c > u'9') return false;
    v = v * 10 + (c - u'0');
  }
  if (neg) v = -v;
  if (v < INT32_MIN || v > INT32_MAX) return false;
  out = static_cast<int32_t>(v);
  return true;
}

// The member table, in the order clients and the type library know it.
using namespace members;

// Built once on the first call and then shared. Two entries with the same name and id, such as
// brCString, differ by kGet and kPut. Omitted vmc and svmc arguments become 0, and an omitted
// Start becomes 1.
const au::InterfaceInfo& DynamicArray::interface_info() {
  using Self = DynamicArray;
  // brDCount gives a 16-bit 0 for an empty array or an empty delimiter, and otherwise the
  // occurrences plus one, so "a,b,c" with "," gives 3. The locate members write the position back
  // through their by-reference Position argument.
  static const au::InterfaceInfo info(kIidDynamicArray, u"_clsQuenDynamicArray", u"A Quen dynamic array", {
    QM(u"brCString", 1, kGet, PS(), VT_BSTR, u"The whole text", r = Variant(self.text());),
        QM(u"brCString", 1, kPut, PS(), VT_BSTR, u"The whole text", self.set_text(a[0].text());),
        QM(u"brCopy", 2, kMethod, PS(), VT_DISPATCH, u"A copy", r = obj(self.copy());),
        QM(u"brClone", 3, kMethod, PS(), VT_DISPATCH, u"A copy", r = obj(self.copy());),
        QM(u"brLen", 4, kMethod, PS(), VT_I4, u"Characters of the text",
           r = Variant(static_cast<int32_t>(self.length()));),
        QM(u"brExtractStr", 5, kMethod, PS(in(u"amc", VT_I4), opt(u"vmc", VT_I4), opt(u"svmc", VT_I4)), VT_BSTR,
           u"An element's text", r = Variant(self.extract_str(a[0].i4(), opt_long(a, 1, 0), opt_long(a, 2, 0)));),
        QM(u"brReplaceStr", 6, kMethod,
           PS(in(u"Value", VT_BSTR), in(u"amc", VT_I4), opt(u"vmc", VT_I4), opt(u"svmc", VT_I4)), VT_EMPTY,
           u"Replaces an element", self.replace(a[1].i4(), opt_long(a, 2, 0), opt_long(a, 3, 0), a[0].text());),
        QM(u"brReplace", 7, kMethod, PS(ref(u"Array"), in(u"amc", VT_I4), opt(u"vmc", VT_I4), opt(u"svmc", VT_I4)),
           VT_EMPTY, u"Replaces an element by an array's text", std::u16string v = need<DynamicArray>(a[0]).text();
           self.replace(a[1].i4(), opt_long(a, 2, 0), opt_long(a, 3, 0), v);),
        QM(u"brInsert", 8, kMethod, PS(ref(u"Array"), in(u"amc", VT_I4), opt(u"vmc", VT_I4), opt(u"svmc", VT_I4)),
           VT_EMPTY, u"Inserts an array's text", std::u16string v = need<DynamicArray>(a[0]).text();
           self.insert(a[1].i4(), opt_long(a, 2, 0), opt_long(a, 3, 0), v);),
        QM(u"brInsertStr", 9, kMethod,
           PS(in(u"Value", VT_BSTR), in(u"amc", VT_I4), opt(u"vmc", VT_I4), opt(u"svmc", VT_I4)), VT_EMPTY,
           u"Inserts an element", self.insert(a[1].i4(), opt_long(a, 2, 0), opt_long(a, 3, 0), a[0].text());),
        QM(u"brDelete", 10, kMethod, PS(in(u"amc", VT_I4), opt(u"vmc", VT_I4), opt(u"svmc", VT_I4)), VT_EMPTY,
           u"Deletes an element", self.remove(a[0].i4(), opt_long(a, 1, 0), opt_long(a, 2, 0));),
        QM(u"brName", 11, kGet, PS(), VT_BSTR, u"Where the array came from", r = Variant(self.name());),
        QM(u"brCount", 12, kMethod, PS(in(u"Delimiter", VT_BSTR)), VT_VARIANT, u"Occurrences of a delimiter",
           r = Variant(count_of(self.text(), a[0].text(), self.mode()));),
        QM(u"brDCount", 13, kMethod, PS(in(u"Delimiter", VT_BSTR)), VT_VARIANT, u"Elements between delimiters",
           const std::u16string& d = a[0].text();
           if (self.empty() || d.empty()) r = Variant(int16_t{0});
           else r = Variant(count_of(self.text(), d, self.mode()) + 1);),
        QM(u"brExtract", 14, kMethod, PS(in(u"amc", VT_I4), opt(u"vmc", VT_I4), opt(u"svmc", VT_I4)), VT_DISPATCH,
           u"An element as a new array",
           r = obj(
               DynamicArray::make(self.extract_str(a[0].i4(), opt_long(a, 1, 0), opt_long(a, 2, 0)), u"", {}, false));),
        QM(u"brLocateStrSeq", 15, kMethod,
           PS(ref(u"Value"), ref(u"Sequence"), ref(u"Position"), opt(u"amc", VT_I4), opt(u"vmc", VT_I4),
              opt(u"Start", VT_I4)),
           VT_BOOL, u"Locates a text in order",
           Located l = self.locate(text_of(a[0]), opt_long(a, 3, 0), opt_long(a, 4, 0), opt_long(a, 5, 1),
                                   text_of(a[1]), self.mode());
           a[2].value() = Variant(l.position); r = Variant(l.found);),
        QM(u"brLocateSeq", 16, kMethod,
           PS(ref(u"Array"), ref(u"Sequence"), ref(u"Position"), opt(u"amc", VT_I4), opt(u"vmc", VT_I4),
              opt(u"Start", VT_I4)),
           VT_BOOL, u"Locates an array's text in order",
           Located l = self.locate(need<DynamicArray>(a[0]).text(), opt_long(a, 3, 0), opt_long(a, 4, 0),
                                   opt_long(a, 5, 1), need<DynamicArray>(a[1]).text(), self.mode());
           a[2].value() = Variant(l.position); r = Variant(l.found);),
        QM(u"brLocateStr", 17, kMethod,
           PS(ref(u"Value"), ref(u"Position"), opt(u"amc", VT_I4), opt(u"vmc", VT_I4), opt(u"Start", VT_I4)), VT_BOOL,
           u"Locates a text",
           Located l =
               self.locate(text_of(a[0]), opt_long(a, 2, 0), opt_long(a, 3, 0), opt_long(a, 4, 1), u"", self.mode());
           a[1].value() = Variant(l.position); r = Variant(l.found);),
        QM(u"brLocate", 18, kMethod,
           PS(ref(u"Array"), ref(u"Position"), opt(u"amc", VT_I4), opt(u"vmc", VT_I4), opt(u"Start", VT_I4)), VT_BOOL,
           u"Locates an array's text",
           Located l = self.locate(need<DynamicArray>(a[0]).text(), opt_long(a, 2, 0), opt_long(a, 3, 0),
                                   opt_long(a, 4, 1), u"", self.mode());
           a[1].value() = Variant(l.position); r = Variant(l.found);),
        QM(u"brConvert", 19, kMethod, PS(in(u"From", VT_BSTR), in(u"To", VT_BSTR)), VT_I4, u"Maps characters",
           int m = self.mode();
           r = Variant(self.rewrite([&](std::u16string& t) { return convert(t, a[0].text(), a[1].text(), m); }));),
        QM(u"brEqualStr", 20, kMethod, PS(in(u"Value", VT_BSTR)), VT_BOOL, u"Compares with a text",
           r = Variant(self.equal_str(a[0].text()));),
        QM(u"brEqual", 21, kMethod, PS(ref(u"Array")), VT_BOOL, u"Compares with an array",
           r = Variant(self.equal_str(need<DynamicArray>(a[0]).text()));),
        HANDLE(22),
        QM(u"brIndex", 23, kMethod, PS(in(u"Search", VT_BSTR), in(u"Instance", VT_I4)), VT_I4,
           u"Position of an occurrence", r = Variant(index_of(self.text(), a[0].text(), a[1].i4()));),
        QM(u"brSelect", 24, kMethod, PS(), VT_DISPATCH, u"A select list over the attributes",
           r = obj(self.brSelect());),
        QM(u"brTrim", 25, kMethod, PS(), VT_EMPTY, u"Removes surplus blanks", self.rewrite([](std::u16string& t) {
          // Trimming rewrites the whole text, so it goes through rewrite like brConvert.
          trim_blanks(t);
          // trim_blanks returns nothing, so 0 gives rewrite a result to pass back.
          return 0;
        });),
        IS_ODBC(26),
  });
  return info;
}

}  // namespace quenclodbc
