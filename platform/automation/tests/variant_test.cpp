/*
 * These tests exercise the automation layer's C++ conversions directly, without the C interface.
 * They cover conversion of variants to text, to 32- and 16-bit integers with rounding and
 * overflow, and to booleans. They also cover which values count as numeric, and how by-reference
 * variants and arrays with any lower bound behave. The remaining tests check UTF-8 round trips
 * with replacement characters, and the parsing and formatting of GUID strings.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/automation/automation.h"

namespace au = platform::automation;
using au::Variant;

namespace {

// A double prints with 15 significant digits, so 1/3 gives 0.333333333333333. Large values use E
// notation, as in 1E+20.
TEST(Variant, ToText) {
  struct Case {
    Variant v;
    std::u16string text;
  } cases[] = {
      {Variant(), u""},
      {Variant(int16_t{-7}), u"-7"},
      {Variant(2147483647), u"2147483647"},
      {Variant(2.5), u"2.5"},
      {Variant(1.0 / 3.0), u"0.333333333333333"},
      {Variant(1e20), u"1E+20"},
      {Variant(true), u"True"},
      {Variant(false), u"False"},
      {Variant(u"\u00FEx"), u"\u00FEx"},
  };
  for (const Case& c : cases) {
    std::u16string t;
    ASSERT_EQ(au::to_text(c.v, &t), au::S_OK);
    EXPECT_EQ(t, c.text);
  }
  std::u16string t;
  // Null, omitted and array variants have no text form.
  EXPECT_EQ(au::to_text(Variant::null(), &t), au::DISP_E_TYPEMISMATCH);
  EXPECT_EQ(au::to_text(Variant::omitted(), &t), au::DISP_E_TYPEMISMATCH);
  EXPECT_EQ(au::to_text(Variant(au::VariantArray{}), &t), au::DISP_E_TYPEMISMATCH);
}

// 40000 fits in int32 but exceeds the int16 maximum of 32767, so only the 16-bit conversion
// overflows. Text must be a number as a whole, so "12abc" fails.
TEST(Variant, ToIntegers) {
  struct Case {
    Variant v;
    au::HRESULT hr4;
    int32_t i4;
    au::HRESULT hr2;
    int16_t i2;
  } cases[] = {
      {Variant(), au::S_OK, 0, au::S_OK, 0},
      {Variant(true), au::S_OK, -1, au::S_OK, -1},
      {Variant(false), au::S_OK, 0, au::S_OK, 0},
      {Variant(u" 42 "), au::S_OK, 42, au::S_OK, 42},
      {Variant(u"-1.5"), au::S_OK, -2, au::S_OK, -2},  // half to even
      {Variant(u"2.5"), au::S_OK, 2, au::S_OK, 2},
      {Variant(u"&HFF"), au::S_OK, 255, au::S_OK, 255},
      {Variant(u"1E3"), au::S_OK, 1000, au::S_OK, 1000},
      {Variant(40000), au::S_OK, 40000, au::DISP_E_OVERFLOW, 0},
      {Variant(3e9), au::DISP_E_OVERFLOW, 0, au::DISP_E_OVERFLOW, 0},
      {Variant(u"abc"), au::DISP_E_TYPEMISMATCH, 0, au::DISP_E_TYPEMISMATCH, 0},
      {Variant(u""), au::DISP_E_TYPEMISMATCH, 0, au::DISP_E_TYPEMISMATCH, 0},
      {Variant(u"12abc"), au::DISP_E_TYPEMISMATCH, 0, au::DISP_E_TYPEMISMATCH, 0},
      {Variant::null(), au::DISP_E_TYPEMISMATCH, 0, au::DISP_E_TYPEMISMATCH, 0},
      {Variant::omitted(), au::DISP_E_TYPEMISMATCH, 0, au::DISP_E_TYPEMISMATCH, 0},
  };
  for (const Case& c : cases) {
    int32_t i4 = 0;
    int16_t i2 = 0;
    EXPECT_EQ(au::to_i4(c.v, &i4), c.hr4) << c.v.type();
    if (au::succeeded(c.hr4)) {
      EXPECT_EQ(i4, c.i4);
    }
    EXPECT_EQ(au::to_i2(c.v, &i2), c.hr2) << c.v.type();
    if (au::succeeded(c.hr2)) {
      EXPECT_EQ(i2, c.i2);
    }
  }
}

// A leading sign, a leading dot, exponents and the &h prefix are accepted. A 0x prefix, an empty
// mantissa and inner spaces are not.
TEST(Variant, IsNumeric) {
  struct Case {
    Variant v;
    bool numeric;
  } cases[] = {
      {Variant(), true},        {Variant(int16_t{1}), true}, {Variant(1.5), true},
      {Variant(true), true},    {Variant(u"12"), true},      {Variant(u" -12.5e-3 "), true},
      {Variant(u".5"), true},   {Variant(u"&h1F"), true},    {Variant(u"+7"), true},
      {Variant(u""), false},    {Variant(u"."), false},      {Variant(u"1e"), false},
      {Variant(u"1 2"), false}, {Variant(u"&H"), false},     {Variant(u"0x10"), false},
      {Variant::null(), false}, {Variant::omitted(), false}, {Variant(au::VariantArray{}), false},
  };
  for (const Case& c : cases) {
    std::u16string t;
    // The text is used only in the failure message. Its status is ignored because null, omitted
    // and array values have none.
    au::to_text(c.v, &t);
    EXPECT_EQ(au::is_numeric(c.v), c.numeric) << au::to_utf8(t);
  }
}

TEST(Variant, BooleansReferencesAndArrays) {
  bool b = false;
  EXPECT_EQ(au::to_bool(Variant(u"TRUE"), &b), au::S_OK);
  EXPECT_TRUE(b);
  EXPECT_EQ(au::to_bool(Variant(u"0"), &b), au::S_OK);
  EXPECT_FALSE(b);
  // Only true/false words and numbers convert. "yes" does not.
  EXPECT_EQ(au::to_bool(Variant(u"yes"), &b), au::DISP_E_TYPEMISMATCH);
  EXPECT_EQ(Variant(true).i4(), -1);

  Variant target(5);
  // Reading through the reference gives the target's value, and assigning through value() replaces
  // the target itself.
  Variant r = Variant::by_ref(&target);
  int32_t i = 0;
  ASSERT_EQ(au::to_i4(r, &i), au::S_OK);
  EXPECT_EQ(i, 5);
  r.value() = Variant(u"x");
  EXPECT_EQ(target.type(), au::VT_BSTR);

  // A lower bound of -2 with two items gives indexes -2 and -1. at returns null outside that
  // range.
  au::VariantArray arr{-2, {Variant(1), Variant(u"two")}};
  EXPECT_EQ(arr.ubound(), -1);
  ASSERT_NE(arr.at(-1), nullptr);
  EXPECT_EQ(arr.at(-1)->text(), u"two");
  EXPECT_EQ(arr.at(0), nullptr);
  EXPECT_EQ(arr.at(-3), nullptr);
  Variant a(arr), copy = a;  // arrays copy deeply
  copy.array().items[0] = Variant(9);
  EXPECT_EQ(a.array().items[0].i4(), 1);
  EXPECT_EQ(copy.array().lbound(), -2);
}

TEST(Variant, Utf8) {
  std::u16string text = u"a\u00FE\u20AC\U0001F600";
  EXPECT_EQ(au::from_utf8(au::to_utf8(text)), text);
  // The literal is split so that b is not read as part of the \xFF hex escape.
  EXPECT_EQ(au::from_utf8("a\xFF"
                          "b"),
            u"a\uFFFDb");
  // A truncated three-byte sequence gives one replacement character per byte, which is two here.
  EXPECT_EQ(au::from_utf8("\xE2\x82"), u"\uFFFD\uFFFD");
}

TEST(Guid, ParseAndFormat) {
  au::Guid g;
  // Lowercase input is accepted, and formatting gives uppercase with braces. make_guid also
  // accepts the form without braces.
  ASSERT_TRUE(au::parse_guid("{ec1f557b-1c6f-11d4-be1b-00104b2a91ce}", &g));
  EXPECT_EQ(au::to_string(g), "{EC1F557B-1C6F-11D4-BE1B-00104B2A91CE}");
  EXPECT_TRUE(g == au::make_guid("EC1F557B-1C6F-11D4-BE1B-00104B2A91CE"));
  // The rejected forms are empty, one digit short, a non-hex digit, and misplaced dashes.
  for (const char* bad : {"", "{EC1F557B-1C6F-11D4-BE1B-00104B2A91C}", "{EC1F557B-1C6F-11D4-BE1B-00104B2A91CG}",
                          "EC1F557B1C6F-11D4-BE1B-00104B2A91CE0"}) {
    EXPECT_FALSE(au::parse_guid(bad, &g)) << bad;
  }
}

}  // namespace
