#include "platform/text/ascii.h"

#include <gtest/gtest.h>

namespace {

using platform::text::equal_no_case;
using platform::text::upper;

TEST(Ascii, UpperChangesOnlyTheLettersAToZ) {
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
  for (const Case& c : cases) EXPECT_EQ(upper(c.in), c.out) << c.in;
  static_assert(upper('q') == 'Q' && upper('Q') == 'Q' && upper('\xE9') == '\xE9');
}

TEST(Ascii, EqualNoCaseFoldsAsciiOnly) {
  EXPECT_TRUE(equal_no_case("Content-Length", "content-LENGTH"));
  EXPECT_FALSE(equal_no_case("content-length", "content-lengt"));
  EXPECT_FALSE(equal_no_case("\xE9", "\xC9"));
  EXPECT_FALSE(equal_no_case("a[", "A{"));
}

}  // namespace
