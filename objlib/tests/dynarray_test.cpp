// ZelDynArray as a client sees it: created through the registry, called by name.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "objlib/dynarray/zel_dyn_array.h"
#include "objlib/ids.h"
#include "objlib/tests/support.h"
#include "platform/codepage/codepage.h"

namespace tavrin_test {
namespace {

namespace cp = platform::codepage;
using au::Auto;
using au::CallResult;
using au::Variant;

// One call on an array: an optional selection (Field, Value or SubValue by the number of
// indexes) and then one member on the object the selection returned.
struct Call {
  // The number of indexes picks the selecting member: one for Field, two for Value, three for
  // SubValue. Empty means the member acts on the root.
  std::vector<int32_t> select;
  std::u16string member;
  enum Kind { kGet, kPut, kMethod } kind = kGet;
  // Written as space-separated tokens such as "A FE B", which text() turns into client text.
  std::optional<std::string> arg;  // in the byte notation

  // The selection must succeed and return the array itself. The member is then called on that
  // returned object, so the test also covers chaining through the result.
  CallResult operator()(const Auto& a) const {
    Auto target = a;
    if (!select.empty()) {
      static const char16_t* names[] = {u"Field", u"Value", u"SubValue"};
      CallResult s = select.size() == 1   ? a.call(names[0], select[0])
                     : select.size() == 2 ? a.call(names[1], select[0], select[1])
                                          : a.call(names[2], select[0], select[1], select[2]);
      EXPECT_TRUE(s.ok()) << au::to_utf8(s.message());
      target = returned(s);
      EXPECT_EQ(target.get(), a.get()) << "a selection returns the same object";
    }
    switch (kind) {
      case kGet: return target.call(member);
      case kPut: return target.put(member, text(*arg));
      case kMethod: return arg ? target.call(member, text(*arg)) : target.call(member);
    }
    // Unreachable for the three kinds; it keeps compilers from warning about a missing return.
    return {};
  }
};

// Builders that keep the table rows short. Only method may omit its argument, for members such as
// Count and Del.
Call get(std::vector<int32_t> sel, std::u16string m) { return {std::move(sel), std::move(m), Call::kGet, {}}; }
Call put(std::vector<int32_t> sel, std::u16string m, std::string v) {
  return {std::move(sel), std::move(m), Call::kPut, std::move(v)};
}
Call method(std::vector<int32_t> sel, std::u16string m, std::optional<std::string> v = {}) {
  return {std::move(sel), std::move(m), Call::kMethod, std::move(v)};
}

// A result as the table writes it: numbers as "#n", text in the byte notation.
std::string shown(const CallResult& r) {
  // Failures become text, so a mismatch prints the error message instead of a bare HRESULT.
  if (!r.ok()) return "failed: " + au::to_utf8(r.message());
  switch (r.value.type()) {
    case au::VT_EMPTY: return "";
    // The text goes back to bytes through the code page, then to the table's notation.
    case au::VT_BSTR: return notation(cp::to_bytes(r.value.text()));
    case au::VT_I2:
    case au::VT_I4:
    // VT_BOOL goes through to_i4 as well, so true reads as "#-1", as ExceptionOnError shows.
    case au::VT_BOOL: {
      int32_t n = 0;
      au::to_i4(r.value, &n);
      // Appended rather than "#" + ...: g++ 12 sees a false -Wrestrict overlap there at -O3.
      std::string out = "#";
      out += std::to_string(n);
      return out;
    }
    // Any other type shows its number, so the comparison fails visibly.
    default: return "type " + std::to_string(r.value.type());
  }
}

struct Case {
  const char* name;
  std::optional<std::string> start;  // none: a new array, never written
  Call call;
  // Compared after normalising through bytes(), unless it starts with "#".
  std::string result;                // shown(); "" for members without a result
  // Compared in full against extract() after the call.
  std::optional<std::string> after;  // the content afterwards; none: as it started
};

class DynArrayCases : public TavrinRegistered, public ::testing::WithParamInterface<Case> {};

TEST_P(DynArrayCases, ByteSequencesInAndOut) {
  const Case& c = GetParam();
  Auto a = new_array();
  ASSERT_TRUE(a);
  if (c.start) {
    ASSERT_TRUE(a.put(u"StringValue", text(*c.start)).ok());
  }
  CallResult r = c.call(a);
  // Numbers are compared as written. Text is normalised by going to bytes and back, so spacing in
  // the table does not matter.
  EXPECT_EQ(shown(r), c.result.starts_with("#") ? c.result : notation(bytes(c.result)));
  // With no after the content must be unchanged; a new array must still be empty.
  std::string want_after = bytes(c.after ? *c.after : c.start.value_or(""));
  EXPECT_EQ(notation(extract(a)), notation(want_after));
  // The array never reports a failure for any of these.
  EXPECT_EQ(a.get(u"Error").value.i4(), 0);
}

// The rows show the selection rules. Index 0 acts as 1, and -1 appends. Writing past the end pads
// with marks, so Replace on field 3 of "A" gives "A FE FE X". Del returns #1 when something was
// removed and #0 past the end. TextValue turns the selected level's marks into CR LF lines and
// leaves deeper marks alone. Setting TextValue replaces one element per line and keeps the rest;
// empty text changes nothing.
const Case kCases[] = {
    // A new array.
    {"new_StringValue_empty", {}, get({}, u"StringValue"), "", {}},
    {"new_Count_0", {}, method({}, u"Count"), "#0", {}},
    {"new_Length_0", {}, method({}, u"Length"), "#0", {}},
    {"new_Del_0", {}, method({}, u"Del"), "#0", {}},
    {"new_TextValue_empty", {}, get({}, u"TextValue"), "", {}},
    // Counts and reading.
    {"count_with_empty_field", "A FE FE C", method({}, u"Count"), "#3", {}},
    {"empty_field_2_reads_empty", "A FE FE C", get({2}, u"StringValue"), "", {}},
    {"field_beyond_end_reads_empty", "A FE FE C", get({4}, u"StringValue"), "", {}},
    {"field_0_is_field_1", "A FE FE C", get({0}, u"StringValue"), "A", {}},
    {"count_one_field", "A", method({}, u"Count"), "#1", {}},
    {"count_trailing_empty_field", "A FE", method({}, u"Count"), "#2", {}},
    {"count_values_of_field", "A FE B FD C", method({2}, u"Count"), "#2", {}},
    {"count_field_beyond_end", "A FE B FD C", method({3}, u"Count"), "#0", {}},
    {"count_subvalues_of_value", "A FE B FD C FC D", method({2, 2}, u"Count"), "#2", {}},
    {"count_text_parts_of_subvalue", "A FC B FB C FB D", method({1, 1, 2}, u"Count"), "#3", {}},
    {"value_reads_inside_field", "A FE B FD C FC D FE E", get({2, 2}, u"StringValue"), "C FC D", {}},
    {"subvalue_reads_inside_value", "A FE B FD C FC D FE E", get({2, 2, 2}, u"StringValue"), "D", {}},
    {"length_of_field", "A FE xyz", method({2}, u"Length"), "#3", {}},
    {"length_beyond_end", "A FE xyz", method({3}, u"Length"), "#0", {}},
    // Replacing, padding and appending.
    {"replace_field_3_pads", "A", method({3}, u"Replace", "X"), "", "A FE FE X"},
    {"replace_append_field", "A", method({-1}, u"Replace", "X"), "", "A FE X"},
    {"replace_append_on_new", {}, method({-1}, u"Replace", "X"), "", "X"},
    {"replace_value_pads_field_and_value", "A", method({2, 3}, u"Replace", "Z"), "", "A FE FD FD Z"},
    {"replace_value_on_new_pads_every_level", {}, method({3, 2}, u"Replace", "Z"), "", "FE FE FD Z"},
    {"subvalue_on_new_pads_every_level", {}, put({2, 2, 2}, u"StringValue", "Z"), "", "FE FD FC Z"},
    {"append_value", "A FD B", method({1, -1}, u"Replace", "C"), "", "A FD B FD C"},
    {"value_of_appended_field", "A", method({-1, 2}, u"Replace", "X"), "", "A FE FD X"},
    {"index_0_is_1", "A FD B", put({0, 0}, u"StringValue", "X"), "", "X FD B"},
    {"replace_field_in_middle", "A FE B FE C", method({2}, u"Replace", "xy"), "", "A FE xy FE C"},
    {"empty_text_empties_field", "A FE B", put({2}, u"StringValue", ""), "", "A FE"},
    {"empty_text_beyond_end_pads", "A", put({4}, u"StringValue", ""), "", "A FE FE FE"},
    {"replace_root", "A FE B", put({}, u"StringValue", "x"), "", "x"},
    {"default_member_is_StringValue", "A FE B", put({2}, u"_StringValue", "X"), "", "A FE X"},
    // Inserting.
    {"insert_field", "A FE B", method({2}, u"Ins", "N"), "", "A FE N FE B"},
    {"insert_on_root_prepends", "A FE B", method({}, u"Ins", "N"), "", "N A FE B"},
    {"insert_beyond_end_replaces", "A", method({3}, u"Ins", "N"), "", "A FE FE N"},
    {"insert_value", "A FD B", method({1, 2}, u"Ins", "N"), "", "A FD N FD B"},
    {"insert_on_new", {}, method({}, u"Ins", "N"), "", "N"},
    {"insert_before_empty_last_field", "A FE", method({2}, u"Ins", "N"), "", "A FE N FE"},
    // Deleting.
    {"delete_last_field", "A FE B", method({2}, u"Del"), "#1", "A"},
    {"delete_first_field", "A FE B", method({1}, u"Del"), "#1", "B"},
    {"delete_only_field", "A", method({1}, u"Del"), "#1", ""},
    {"delete_middle_field", "A FE B FE C", method({2}, u"Del"), "#1", "A FE C"},
    {"delete_empty_middle_field", "A FE FE C", method({2}, u"Del"), "#1", "A FE C"},
    {"delete_empty_last_field", "A FE", method({2}, u"Del"), "#1", "A"},
    {"delete_beyond_end", "A FE B", method({5}, u"Del"), "#0", {}},
    {"delete_root", "A FE B", method({}, u"Del"), "#1", ""},
    {"delete_last_value", "A FD B FD C", method({1, 3}, u"Del"), "#1", "A FD B"},
    {"delete_middle_value", "A FD B FD C FE D", method({1, 2}, u"Del"), "#1", "A FD C FE D"},
    {"delete_only_subvalue", "A FE B", method({2, 1, 1}, u"Del"), "#1", "A FE"},
    // TextValue.
    {"text_of_root", "A FE FE C", get({}, u"TextValue"), "A 0D 0A 0D 0A C", {}},
    {"text_keeps_trailing_empty", "A FE", get({}, u"TextValue"), "A 0D 0A", {}},
    {"text_of_field", "A FE B FD C FC D", get({2}, u"TextValue"), "B 0D 0A C FC D", {}},
    {"set_text_of_root", "1 FE 2 FE 3", put({}, u"TextValue", "X 0D 0A Y"), "", "X FE Y FE 3"},
    {"set_text_of_field", "A FE B", put({2}, u"TextValue", "a 0D 0A b"), "", "A FE a FD b"},
    {"set_text_trailing_line_break", "1 FE 2 FE 3", put({}, u"TextValue", "X 0D 0A"), "", "X FE FE 3"},
    {"set_text_lone_LF_is_no_break", "1 FE 2", put({}, u"TextValue", "X 0A Y"), "", "X 0A Y FE 2"},
    {"set_text_lone_CR_is_no_break", "1 FE 2", put({}, u"TextValue", "X 0D Y"), "", "X 0D Y FE 2"},
    {"set_text_empty_changes_nothing", "1 FE 2 FE 3", put({}, u"TextValue", ""), "", {}},
    {"set_text_more_lines_than_fields", "1", put({}, u"TextValue", "X 0D 0A Y 0D 0A Z"), "", "X FE Y FE Z"},
    {"set_text_of_field_beyond_end", "A", put({3}, u"TextValue", "a 0D 0A b"), "", "A FE FE a FD b"},
};

// Each case is named from its Case::name, so a failure names its row.
INSTANTIATE_TEST_SUITE_P(Table, DynArrayCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

class DynArray : public TavrinRegistered {};

TEST_F(DynArray, SelectionsAlwaysStartFromTheRoot) {
  Auto a = new_array();
  ASSERT_TRUE(a.put(u"StringValue", text("A FE B FE C")).ok());
  // a.Field(2).Field(3) selects field 3, not anything inside field 2.
  Auto f = returned(returned(a.call(u"Field", 2)).call(u"Field", 3));
  ASSERT_TRUE(f);
  EXPECT_EQ(notation(cp::to_bytes(f.get(u"StringValue").value.text())), "C");
  ASSERT_TRUE(returned(returned(a.call(u"Field", 2)).call(u"Field", 3)).put(u"StringValue", u"X").ok());
  EXPECT_EQ(notation(extract(a)), "A FE B FE X");
  // Value after Field: the value of the field Value names, not of the one selected before.
  ASSERT_TRUE(returned(returned(a.call(u"Field", 1)).call(u"Value", 3, 2)).put(u"StringValue", u"Y").ok());
  EXPECT_EQ(notation(extract(a)), "A FE B FE X FD Y");
}

TEST_F(DynArray, ASelectionServesExactlyOneCall) {
  Auto a = new_array();
  ASSERT_TRUE(a.put(u"StringValue", text("A FE B FD C FE D")).ok());
  // The selection is consumed by the next call only. The first Count sees field 2, "B FD C", with
  // 2 values; the second sees the root, with 3 fields.
  ASSERT_TRUE(a.call(u"Field", 2).ok());
  EXPECT_EQ(a.call(u"Count").value.i4(), 2) << "the values of field 2";
  EXPECT_EQ(a.call(u"Count").value.i4(), 3) << "the fields";
  // Error, ExceptionOnError and Extract neither use nor reset the selection.
  ASSERT_TRUE(a.call(u"Field", 3).ok());
  EXPECT_TRUE(a.get(u"Error").ok());
  EXPECT_TRUE(a.get(u"ExceptionOnError").ok());
  EXPECT_EQ(notation(extract(a)), "A FE B FD C FE D");
  EXPECT_EQ(notation(cp::to_bytes(a.get(u"StringValue").value.text())), "D");
  // The first StringValue read consumed the Field(3) selection, so this one reads the whole array
  // again.
  EXPECT_EQ(notation(cp::to_bytes(a.get(u"StringValue").value.text())), "A FE B FD C FE D");
  // Every member that acts on the selection puts the context back on the root.
  for (const char16_t* member : {u"Length", u"Count", u"TextValue", u"StringValue", u"_StringValue"}) {
    ASSERT_TRUE(a.call(u"Field", 2).ok());
    ASSERT_TRUE(a.call(member).ok()) << au::to_utf8(member);
    // The whole array "A FE B FD C FE D" is 7 bytes. Length reads 7 only if the member before it
    // put the context back on the root.
    EXPECT_EQ(a.call(u"Length").value.i4(), 7) << au::to_utf8(member);
  }
}

TEST_F(DynArray, InternalInterfaceFollowsTheContextRule) {
  Auto a = new_array();
  ASSERT_TRUE(a.put(u"StringValue", text("A FE B FE C")).ok());
  au::ComPtr<tavrin::IZelDynArrayInternal> internal;
  ASSERT_EQ(au::ComPtr<au::IDispatch>(a.get()).query(&internal), au::S_OK);
  au::IDispatch* raw = nullptr;
  // InternalField returns the array itself with a reference the test takes over through adopt.
  ASSERT_EQ(internal->InternalField(2, &raw), au::S_OK);
  auto same = au::ComPtr<au::IDispatch>::adopt(raw);
  EXPECT_EQ(same.get(), a.get());
  std::u16string t;
  ASSERT_EQ(internal->get_Extract(&t), au::S_OK);
  EXPECT_EQ(notation(cp::to_bytes(t)), "A FE B FE C");
  // get_Extract has just left the Field(2) selection in place, so this read returns "B" and
  // consumes it; the next read is the root.
  ASSERT_EQ(internal->get_InternalStringValue(&t), au::S_OK);
  EXPECT_EQ(notation(cp::to_bytes(t)), "B");
  ASSERT_EQ(internal->get_InternalStringValue(&t), au::S_OK);
  EXPECT_EQ(notation(cp::to_bytes(t)), "A FE B FE C");
}

TEST_F(DynArray, MarksWrittenIntoAnElementCountAsMarks) {
  Auto a = new_array();
  ASSERT_TRUE(a.put(u"StringValue", text("A FE B FE C")).ok());
  // Field 2 is read (so its view is positioned), then given text that holds a field mark.
  EXPECT_EQ(returned(a.call(u"Field", 2)).call(u"Length").value.i4(), 1);
  ASSERT_TRUE(returned(a.call(u"Field", 2)).put(u"StringValue", text("x FE y")).ok());
  EXPECT_EQ(notation(extract(a)), "A FE x FE y FE C");
  // The written field mark splits field 2: it now holds "x" (length 1), field 3 is "y", and the
  // count grows from 3 to 4.
  EXPECT_EQ(returned(a.call(u"Field", 2)).call(u"Length").value.i4(), 1);
  EXPECT_EQ(notation(cp::to_bytes(returned(a.call(u"Field", 3)).get(u"StringValue").value.text())), "y");
  EXPECT_EQ(a.call(u"Count").value.i4(), 4);
  // The same one level down: a value that receives a field mark ends its field there.
  ASSERT_TRUE(returned(a.call(u"Value", 4, 2)).call(u"Replace", text("p FE q")).ok());
  EXPECT_EQ(notation(extract(a)), "A FE x FE y FE C FD p FE q");
  EXPECT_EQ(returned(a.call(u"Field", 4)).call(u"Length").value.i4(), 3);
  EXPECT_EQ(notation(cp::to_bytes(returned(a.call(u"Field", 5)).get(u"StringValue").value.text())), "q");
}

TEST_F(DynArray, BytesAboveSevenFReadAsTheCharacterOfTheSameCode) {
  Auto a = new_array();
  std::u16string high;
  // The 128 code points 0x80 through 0xFF, each expected to become the byte of the same value.
  for (char16_t c = 0x80; c <= 0xFF; ++c) high += c;
  ASSERT_TRUE(a.call(u"Replace", high).ok());
  EXPECT_EQ(a.call(u"Length").value.i4(), 128);
  std::string b = extract(a);
  ASSERT_EQ(b.size(), 128u);
  for (size_t i = 0; i < b.size(); ++i) EXPECT_EQ(static_cast<unsigned char>(b[i]), 0x80 + i);
  EXPECT_EQ(a.get(u"StringValue").value.text(), high);
  // The byte 0xFE in that text is a field mark: 0x80..0xFD is field 1, 0xFF field 2.
  EXPECT_EQ(a.call(u"Count").value.i4(), 2);
  // Field 1 runs from 0x80 to 0xFD, before the 0xFE mark: 0xFE - 0x80 = 126 bytes.
  EXPECT_EQ(returned(a.call(u"Field", 1)).call(u"Length").value.i4(), 0xFE - 0x80);
  // Text the code page has a byte for becomes that byte; anything else becomes "?".
  ASSERT_TRUE(a.put(u"StringValue", std::u16string(u"\u20AC\u2122\u4E00\u00FE")).ok());
  // The expected bytes are the code page's mapping. Characters without a byte become "?".
  EXPECT_EQ(notation(extract(a)), "80 99 ? FE");
  // Reading back does not reverse the code page: byte 0x80 reads as U+0080, not as the character
  // it came from.
  EXPECT_EQ(a.get(u"StringValue").value.text(), std::u16string(u"\u0080\u0099?\u00FE"));
}

TEST_F(DynArray, SettersStopAtNulReplaceAndInsTakeEverything) {
  Auto a = new_array();
  const std::u16string with_nul(u"AB\0CD", 5);
  ASSERT_TRUE(a.put(u"StringValue", with_nul).ok());
  // The StringValue setter stops at the NUL and keeps "AB". The _StringValue setter below does the
  // same.
  EXPECT_EQ(notation(extract(a)), "A B");
  ASSERT_TRUE(a.put(u"_StringValue", with_nul).ok());
  EXPECT_EQ(notation(extract(a)), "A B");
  ASSERT_TRUE(a.call(u"Replace", with_nul).ok());
  // Replace and Ins keep the NUL as a byte.
  EXPECT_EQ(notation(extract(a)), "A B 00 C D");
  ASSERT_TRUE(a.call(u"Ins", std::u16string(u"\0", 1)).ok());
  EXPECT_EQ(notation(extract(a)), "00 A B 00 C D");
  ASSERT_TRUE(a.put(u"TextValue", std::u16string(u"X\r\nY\0Z\r\nW", 9)).ok());
  // The TextValue setter also stops at the NUL, so only the lines "X" and "Y" are written.
  EXPECT_EQ(notation(extract(a)), "X FE Y");
  ASSERT_TRUE(a.put(u"StringValue", text("1 FE 2 FE 3")).ok());
  ASSERT_TRUE(a.put(u"TextValue", std::u16string(u"X\r\nY\0Z\r\nW", 9)).ok());
  // Only the first two fields are replaced; field 3 keeps "3".
  EXPECT_EQ(notation(extract(a)), "X FE Y FE 3");
}

TEST_F(DynArray, ExceptionOnErrorIsStoredOnly) {
  Auto a = new_array();
  EXPECT_EQ(shown(a.get(u"ExceptionOnError")), "#0");
  struct Put {
    Variant value;
    const char* reads;
  };
  // Only the values that read as -1 afterwards (-1, true, "-1", "True") set the flag. Values such
  // as 1 and 2 read as 0.
  const Put puts[] = {{Variant(int32_t{-1}), "#-1"}, {Variant(int32_t{1}), "#0"}, {Variant(true), "#-1"},
                      {Variant(int32_t{0}), "#0"},   {Variant(u"-1"), "#-1"},     {Variant(int16_t{2}), "#0"},
                      {Variant(u"True"), "#-1"},     {Variant(false), "#0"}};
  for (const Put& p : puts) {
    ASSERT_TRUE(a.put(u"ExceptionOnError", p.value).ok());
    EXPECT_EQ(shown(a.get(u"ExceptionOnError")), p.reads) << shown(CallResult{au::S_OK, p.value});
  }
  // Set, it changes nothing: a value that cannot be a number is still refused by the
  // dispatch layer's conversion, not raised by the array.
  ASSERT_TRUE(a.put(u"ExceptionOnError", int32_t{-1}).ok());
  CallResult r = a.call(u"Field", u"x");
  // The mismatch comes from the dispatch layer's conversion, so no error description is attached
  // even with the flag set.
  EXPECT_EQ(r.hr, au::DISP_E_TYPEMISMATCH);
  EXPECT_TRUE(r.error.description.empty());
}

TEST_F(DynArray, SupportsErrorInformationForItsOwnInterfaceOnly) {
  Auto a = new_array();
  au::ComPtr<au::ISupportErrorInfo> sei;
  ASSERT_EQ(au::ComPtr<au::IDispatch>(a.get()).query(&sei), au::S_OK);
  // Only IZelDynArray answers S_OK. The internal interface and plain IDispatch answer S_FALSE.
  EXPECT_EQ(sei->InterfaceSupportsErrorInfo(tavrin::kIidIZelDynArray), au::S_OK);
  EXPECT_EQ(sei->InterfaceSupportsErrorInfo(tavrin::kIidIZelDynArrayInternal), au::S_FALSE);
  EXPECT_EQ(sei->InterfaceSupportsErrorInfo(au::IDispatch::iid), au::S_FALSE);
}

TEST_F(DynArray, MembersHaveTheirDispatchIdentifiersInOrder) {
  Auto a = new_array();
  const char16_t* names[] = {u"_StringValue", u"Error",    u"StringValue", u"TextValue", u"ExceptionOnError",
                             u"Replace",      u"Ins",      u"Count",       u"Del",       u"Value",
                             u"Field",        u"SubValue", u"Length"};
  // The dispatch ids run 0 through 12 in the order of names.
  for (int32_t id = 0; id < 13; ++id) {
    au::DispId got = -1;
    EXPECT_EQ(a.get()->GetIDsOfNames(names[id], &got), au::S_OK) << au::to_utf8(names[id]);
    EXPECT_EQ(got, id) << au::to_utf8(names[id]);
  }
  au::DispId got = -1;
  // Name lookup ignores case: "subvalue" finds SubValue's id 11.
  EXPECT_EQ(a.get()->GetIDsOfNames(u"subvalue", &got), au::S_OK);
  EXPECT_EQ(got, 11);
  // The interface lists them in that order (a get and its put side by side).
  const au::InterfaceInfo* info = a.get()->GetTypeInfo();
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->name(), u"IZelDynArray");
  std::vector<std::u16string> order;
  for (const au::MemberInfo& m : info->members()) {
    // A get and its put are adjacent entries with the same name, so collapsing runs of equal names
    // gives one name per member.
    if (order.empty() || order.back() != m.name) order.push_back(m.name);
  }
  EXPECT_EQ(order, std::vector<std::u16string>(std::begin(names), std::end(names)));
}

}  // namespace
}  // namespace tavrin_test
