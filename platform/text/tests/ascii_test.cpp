#include "platform/text/ascii.h"

#include <gtest/gtest.h>

namespace {

using platform::text::equal_no_case;
using platform::text::lower;
using platform::text::upper;

TEST(Ascii, CaseChangesOnlyTheLettersAToZ) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"", ""},
      {"abcxyz", "ABCXYZ"},
      {"MiXeD.Name_1", "MIXED.NAME_1"},
      {"`{@[", "`{@["},                                  // the neighbours of both ranges
      {"\xFE\xFD\xFC\xFB\xFF", "\xFE\xFD\xFC\xFB\xFF"},  // marks
      {"caf\xE9 \xE0", "CAF\xE9 \xE0"},                  // Latin-1 letters stay as they are
  };
  for (const Case& c : cases) {
    EXPECT_EQ(upper(c.in), c.out) << c.in;
    // Lower case undoes upper case on every case above: nothing else changed.
    EXPECT_EQ(upper(lower(c.out)), c.out) << c.in;
  }
  EXPECT_EQ(lower("MiXeD.Name_1 `{@[ \xC9"), "mixed.name_1 `{@[ \xC9");
  static_assert(upper('q') == 'Q' && upper('Q') == 'Q' && upper('\xE9') == '\xE9');
  static_assert(lower('Q') == 'q' && lower('q') == 'q' && lower('\xC9') == '\xC9');
}

TEST(Ascii, EqualNoCaseFoldsAsciiOnly) {
  EXPECT_TRUE(equal_no_case("Content-Length", "content-LENGTH"));
  EXPECT_FALSE(equal_no_case("content-length", "content-lengt"));
  EXPECT_FALSE(equal_no_case("\xE9", "\xC9"));
  EXPECT_FALSE(equal_no_case("a[", "A{"));
}

}  // namespace
