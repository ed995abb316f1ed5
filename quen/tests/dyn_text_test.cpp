// The dynamic array's field operations, as tables of text, numbers and results.
#include <gtest/gtest.h>

#include "quen/dynarray/dyn_text.h"
#include "quen/tests/notation.h"

namespace {

using namespace quenclodbc;
using quen_test::M;
using quen_test::N;

struct Case {
  const char* text;
  int32_t amc, vmc, svmc;
  const char* value;   // new text (replace/insert) or unused
  const char* expect;
};

TEST(DynText, Extract) {
  const Case rows[] = {
      {"x^y^z", 2, 0, 0, "", "y"},    {"x^y^z", 4, 0, 0, "", ""},      {"x^y^z", 0, 0, 0, "", ""},
      {"x^y]z", 2, 2, 0, "", "z"},    {"x]y", 1, 0, 5, "", "x]y"},     {"x^y]z\\w", 2, 2, 2, "", "w"},
      {"x^y]z", 2, 3, 0, "", ""},     {"x^y", -1, 0, 0, "", ""},        {"x^y]z", 2, -1, 0, "", ""},
      {"x^y]z\\w", 2, 2, 1, "", "z"}, {"", 1, 0, 0, "", ""},            {"x^^z", 2, 0, 0, "", ""},
  };
  for (const auto& c : rows)
    EXPECT_EQ(N(extract(M(c.text), c.amc, c.vmc, c.svmc)), c.expect) << c.text << " " << c.amc << "," << c.vmc << "," << c.svmc;
}

TEST(DynText, Replace) {
  const Case rows[] = {
      {"x", 3, 0, 0, "new", "x^^new"},
      {"x", -1, 0, 0, "new", "x^new"},
      {"", -1, 0, 0, "new", "new"},
      {"x^y^z", 2, -1, 0, "new", "x^y]new^z"},
      {"x^^z", 2, -1, 0, "new", "x^new^z"},
      {"x^y^z", 0, 3, 3, "new", "new^x^y^z"},
      {"", 0, 0, 0, "new", "new"},
      {"x^y^z", 2, 0, 0, "new", "x^new^z"},
      {"x^y]z", 2, 2, 0, "new", "x^y]new"},
      {"x", 2, 3, 2, "new", "x^]]\\new"},
      {"x^y", -1, 2, 2, "new", "x^y^]\\new"},
      {"x^y]z", 2, 1, -1, "new", "x^y\\new]z"},
      {"x^y", 2, 0, 7, "new", "x^new"},  // svmc is ignored without vmc
  };
  for (const auto& c : rows) {
    std::u16string t = M(c.text);
    replace_element(t, c.amc, c.vmc, c.svmc, M(c.value));
    EXPECT_EQ(N(t), c.expect) << c.text << " " << c.amc << "," << c.vmc << "," << c.svmc;
  }
}

TEST(DynText, Insert) {
  const Case rows[] = {
      {"x^y", 2, 0, 0, "new", "x^new^y"},
      {"x]y^z", 1, 2, 0, "new", "x]new]y^z"},
      {"x]y^z", 1, 3, 0, "new", "x]y]new^z"},
      {"x", 0, 0, 0, "new", "new^x"},
      {"", 0, 0, 0, "new", "new"},
      {"x", 3, 0, 0, "new", "x^^new"},
      {"x^y", -1, 0, 0, "new", "x^y^new"},
      {"x^y^z", 2, -1, 0, "new", "x^y]new^z"},
      {"x^y", 1, 1, 1, "new", "new\\x^y"},
  };
  for (const auto& c : rows) {
    std::u16string t = M(c.text);
    insert_element(t, c.amc, c.vmc, c.svmc, M(c.value));
    EXPECT_EQ(N(t), c.expect) << c.text << " " << c.amc << "," << c.vmc << "," << c.svmc;
  }
}

TEST(DynText, Delete) {
  const Case rows[] = {
      {"x^y^z", 2, 0, 0, "", "x^z"},   {"x^y^z", 1, 0, 0, "", "y^z"},    {"x^y^z", 3, 0, 0, "", "x^y"},
      {"x^y^z", 2, 1, 0, "", "x^^z"},  {"x^y^z", 5, 0, 0, "", "x^y^z"},  {"^x", 0, 0, 0, "", "x"},
      {"x^y^z", 0, 0, 0, "", "x^y^z"}, {"x^y]z^w", 2, 2, 0, "", "x^y^w"}, {"x^y]z^w", 2, 1, 0, "", "x^z^w"},
      {"x^y^z", -1, 0, 0, "", "x^y^z"}, {"x^y]z", 2, 3, 0, "", "x^y]z"},  {"x", 1, 0, 0, "", ""},
  };
  for (const auto& c : rows) {
    std::u16string t = M(c.text);
    delete_element(t, c.amc, c.vmc, c.svmc);
    EXPECT_EQ(N(t), c.expect) << c.text << " " << c.amc << "," << c.vmc << "," << c.svmc;
  }
}

TEST(DynText, Locate) {
  struct Row {
    const char* text;
    const char* sub;
    int32_t amc, vmc, start;
    const char* seq;
    bool found;
    int32_t pos;
  };
  const Row rows[] = {
      {"x^y^z", "y", 0, 0, 1, "", true, 2},
      {"x^y^z", "w", 0, 0, 1, "", false, 4},
      {"x^z", "y", 0, 0, 1, "AL", false, 2},
      {"z^x", "y", 0, 0, 1, "DL", false, 2},
      {"10^20", "9", 0, 0, 1, "AR", false, 1},
      {"x^z", "y", 0, 0, 1, "A", false, 3},  // one character: unordered
      {"a^b]c]d", "d", 2, 0, 1, "", true, 3},
      {"a^b]c\\d\\e", "e", 2, 2, 1, "", true, 3},
      {"x^y^z", "x", 0, 0, 2, "", false, 4},
      {"x^y", "y", 0, 0, 5, "", false, 5},
      {"", "y", 0, 0, 3, "", false, 3},
      {"x^Y^z", "y", 0, 0, 1, "", true, 2},  // unbound: text comparison
  };
  for (const auto& r : rows) {
    Located l = locate(M(r.text), M(r.sub), r.amc, r.vmc, r.start, M(r.seq), kText);
    EXPECT_EQ(l.found, r.found) << r.text << " " << r.sub;
    EXPECT_EQ(l.position, r.pos) << r.text << " " << r.sub;
  }
  EXPECT_FALSE(locate(M("x^Y^z"), M("y"), 0, 0, 1, u"", kBinary).found);
}

TEST(DynText, CountConvertIndexTrimCompare) {
  EXPECT_EQ(count_of(u"abcdefg", u"", kText), 7);
  EXPECT_EQ(count_of(u"aaa", u"aa", kText), 2);
  EXPECT_EQ(count_of(u"aAa", u"a", kText), 3);
  EXPECT_EQ(count_of(u"aAa", u"a", kBinary), 2);
  EXPECT_EQ(count_of(M("a^b^c"), M("^"), kText), 2);

  struct Conv {
    const char* text;
    const char16_t* from;
    const char16_t* to;
    int mode;
    const char* expect;
    int32_t n;
  };
  const Conv conv[] = {
      {"abcab", u"ab", u"ba", kText, "bacba", 4},
      {"abcab", u"ab", u"x", kText, "xcx", 4},
      {"AbcaB", u"ab", u"ba", kText, "bacba", 4},
      {"AbcaB", u"ab", u"ba", kBinary, "AacbB", 2},
      {"aa", u"aa", u"xy", kText, "yy", 4},  // the later pair decides
  };
  for (const auto& c : conv) {
    std::u16string t = M(c.text);
    EXPECT_EQ(convert(t, c.from, c.to, c.mode), c.n) << c.text;
    EXPECT_EQ(N(t), c.expect) << c.text;
  }
  EXPECT_EQ(index_of(u"abcb", u"b", 3), 0);
  EXPECT_EQ(index_of(u"abcb", u"b", 2), 4);
  EXPECT_EQ(index_of(u"abcb", u"B", 1), 2);
  EXPECT_EQ(index_of(u"abcb", u"b", 0), 0);

  std::u16string t = u"  x   y ";
  trim_blanks(t);
  EXPECT_EQ(t, u"x y");

  EXPECT_EQ(compare_element(u"A", u"a", false, kText), 0);
  EXPECT_NE(compare_element(u"A", u"a", false, kBinary), 0);
  // A mark on either side compares by codes.
  EXPECT_EQ(compare_element(M("^"), M("^"), false, kText), 0);
}

TEST(DynText, Sort) {
  EXPECT_EQ(N(sort_elements(M("c]a]b"))), "a]b]c");
  EXPECT_EQ(N(sort_elements(M("c^a^b"))), "a^b^c");
  EXPECT_EQ(N(sort_elements(M("c]b^a"))), "a]b]c");  // mixed: one list, value marks first
  EXPECT_EQ(N(sort_elements(M("x"))), "x");
  EXPECT_EQ(N(sort_elements(u"")), "");  // no failure for an empty array
  EXPECT_EQ(N(sort_elements(M("b^B^a"))), "B^a^b");  // by character codes
}

TEST(DynText, WalkWithAHintMatchesAWalkWithout) {
  std::u16string t;
  for (int i = 1; i <= 50; ++i) {
    if (i > 1) t += kAM;
    t += u"v" + std::u16string(1, char16_t(u'0' + i % 10));
    if (i % 7 == 0) t += kVM;
  }
  WalkHint hint;
  for (int i : {1, 2, 3, 10, 9, 50, 51, 49, 1, 60, 20}) EXPECT_EQ(extract(t, i, 0, 0, &hint), extract(t, i, 0, 0)) << i;
}

}  // namespace
