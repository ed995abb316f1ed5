// The dynamic array's field operations, as tables of text, numbers and results.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "quen/dynarray/dyn_text.h"
#include "quen/tests/notation.h"

namespace {

using namespace quenclodbc;
using quen_test::M;
using quen_test::N;

// One row of the element tables: text and expect are written in the M notation, and value is used
// only by replace and insert, so extract and delete pass "".
struct Case {
  const char* text;
  // The position numbers, outermost level first. The rows use 0 for a level that is not given and
  // -1 for one past the last element. An inner number is ignored when the one outside it is 0: the
  // "x]y",1,0,5 row extracts the whole attribute.
  int32_t amc, vmc, svmc;
  const char* value;  // new text (replace/insert) or unused
  const char* expect;
};

// A traced row: in x^y]z\w, attribute 2 is y]z\w, its value 2 is z\w and that value's subvalue 2
// is w. Positions past the end, 0, -1 and an empty element all give "".
TEST(DynText, Extract) {
  const Case rows[] = {
      {"x^y^z", 2, 0, 0, "", "y"},    {"x^y^z", 4, 0, 0, "", ""},  {"x^y^z", 0, 0, 0, "", ""},
      {"x^y]z", 2, 2, 0, "", "z"},    {"x]y", 1, 0, 5, "", "x]y"}, {"x^y]z\\w", 2, 2, 2, "", "w"},
      {"x^y]z", 2, 3, 0, "", ""},     {"x^y", -1, 0, 0, "", ""},   {"x^y]z", 2, -1, 0, "", ""},
      {"x^y]z\\w", 2, 2, 1, "", "z"}, {"", 1, 0, 0, "", ""},       {"x^^z", 2, 0, 0, "", ""},
  };
  // The streamed text names the failing row in the message.
  for (const auto& c : rows)
    EXPECT_EQ(N(extract(M(c.text), c.amc, c.vmc, c.svmc)), c.expect)
        << c.text << " " << c.amc << "," << c.vmc << "," << c.svmc;
}

// Replace pads with empty elements up to the target. In "x" at (2,3,2), attribute 2 is created,
// two value marks reach value 3 and one subvalue mark reaches subvalue 2, which gives x^]]\new. An
// amc of 0 puts the value in front as a new first attribute, whatever vmc and svmc are. A -1
// appends at its level, with no leading mark when the element it lands in is empty (x^^z).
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
    // Each row edits its own copy, because replace_element changes the text in place.
    std::u16string t = M(c.text);
    replace_element(t, c.amc, c.vmc, c.svmc, M(c.value));
    EXPECT_EQ(N(t), c.expect) << c.text << " " << c.amc << "," << c.vmc << "," << c.svmc;
  }
}

// Insert moves what was at the target one place on: x^y at 2 gives x^new^y. One past the last
// value appends, so x]y^z at (1,3) becomes x]y]new^z. Further out it pads like replace (x at 3),
// and (1,1,1) adds a subvalue in front of x.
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

// Delete removes the element together with one adjacent mark: at 1 the following ^, at 3 the
// preceding ^. Deleting the only value of attribute 2 leaves that attribute empty but keeps its
// marks (x^^z). Positions past the end, 0 and -1 leave x^y^z unchanged, and deleting the only
// attribute of "x" leaves "".
TEST(DynText, Delete) {
  const Case rows[] = {
      {"x^y^z", 2, 0, 0, "", "x^z"},    {"x^y^z", 1, 0, 0, "", "y^z"},     {"x^y^z", 3, 0, 0, "", "x^y"},
      {"x^y^z", 2, 1, 0, "", "x^^z"},   {"x^y^z", 5, 0, 0, "", "x^y^z"},   {"^x", 0, 0, 0, "", "x"},
      {"x^y^z", 0, 0, 0, "", "x^y^z"},  {"x^y]z^w", 2, 2, 0, "", "x^y^w"}, {"x^y]z^w", 2, 1, 0, "", "x^z^w"},
      {"x^y^z", -1, 0, 0, "", "x^y^z"}, {"x^y]z", 2, 3, 0, "", "x^y]z"},   {"x", 1, 0, 0, "", ""},
  };
  for (const auto& c : rows) {
    std::u16string t = M(c.text);
    delete_element(t, c.amc, c.vmc, c.svmc);
    EXPECT_EQ(N(t), c.expect) << c.text << " " << c.amc << "," << c.vmc << "," << c.svmc;
  }
}

TEST(DynText, Locate) {
  // sub is looked for among the elements at the level chosen by amc and vmc, from element start
  // on. With 0,0 that level is the attributes, with amc 2 the values of attribute 2, and with amc
  // 2 and vmc 2 that value's subvalues. seq is the ordering code; pos is the position found, or
  // the one expected when nothing is found.
  struct Row {
    const char* text;
    const char* sub;
    int32_t amc, vmc, start;
    const char* seq;
    bool found;
    int32_t pos;
  };
  // Traced rows. Without an order, a miss gives one past the last element (4 for three
  // attributes), or start itself when start already lies past the end (5, 3). The search from 2
  // never sees x at 1. With an order, pos is where sub would go: y between x and z is 2. With AR,
  // 9 goes before 10 and gives 1, where plain character order would give 3. A one-character seq
  // counts as unordered, so y gets 3.
  const Row rows[] = {
      {"x^y^z", "y", 0, 0, 1, "", true, 2},    {"x^y^z", "w", 0, 0, 1, "", false, 4},
      {"x^z", "y", 0, 0, 1, "AL", false, 2},   {"z^x", "y", 0, 0, 1, "DL", false, 2},
      {"10^20", "9", 0, 0, 1, "AR", false, 1}, {"x^z", "y", 0, 0, 1, "A", false, 3},  // one character: unordered
      {"a^b]c]d", "d", 2, 0, 1, "", true, 3},  {"a^b]c\\d\\e", "e", 2, 2, 1, "", true, 3},
      {"x^y^z", "x", 0, 0, 2, "", false, 4},   {"x^y", "y", 0, 0, 5, "", false, 5},
      {"", "y", 0, 0, 3, "", false, 3},        {"x^Y^z", "y", 0, 0, 1, "", true, 2},  // unbound: text comparison
  };
  for (const auto& r : rows) {
    Located l = locate(M(r.text), M(r.sub), r.amc, r.vmc, r.start, M(r.seq), kText);
    EXPECT_EQ(l.found, r.found) << r.text << " " << r.sub;
    EXPECT_EQ(l.position, r.pos) << r.text << " " << r.sub;
  }
  // The last row again with kBinary: Y and y differ, so nothing is found.
  EXPECT_FALSE(locate(M("x^Y^z"), M("y"), 0, 0, 1, u"", kBinary).found);
}

TEST(DynText, CountConvertIndexTrimCompare) {
  // An empty sub counts every character, 7 for abcdefg. aa in aaa counts 2, so matches may
  // overlap. kText ignores case and kBinary does not, and marks count like any other character.
  EXPECT_EQ(count_of(u"abcdefg", u"", kText), 7);
  EXPECT_EQ(count_of(u"aaa", u"aa", kText), 2);
  EXPECT_EQ(count_of(u"aAa", u"a", kText), 3);
  EXPECT_EQ(count_of(u"aAa", u"a", kBinary), 2);
  EXPECT_EQ(count_of(M("a^b^c"), M("^"), kText), 2);

  // convert maps each character of from to the one at the same place in to, and drops a character
  // that has no partner: ab to x turns abcab into xcx. n counts matches per pair: in aa, with the
  // pairs a→x and a→y, each a matches twice, which gives 4.
  struct Conv {
    const char* text;
    const char16_t* from;
    const char16_t* to;
    int mode;
    const char* expect;
    int32_t n;
  };
  // In binary mode only the lower-case a and b of AbcaB match, so two characters change and A and
  // B stay.
  const Conv conv[] = {
      {"abcab", u"ab", u"ba", kText, "bacba", 4}, {"abcab", u"ab", u"x", kText, "xcx", 4},
      {"AbcaB", u"ab", u"ba", kText, "bacba", 4}, {"AbcaB", u"ab", u"ba", kBinary, "AacbB", 2},
      {"aa", u"aa", u"xy", kText, "yy", 4},  // the later pair decides
  };
  for (const auto& c : conv) {
    std::u16string t = M(c.text);
    EXPECT_EQ(convert(t, c.from, c.to, c.mode), c.n) << c.text;
    EXPECT_EQ(N(t), c.expect) << c.text;
  }
  // index_of returns the position of the n-th occurrence; here b is at 2 and 4. A missing
  // occurrence and n of 0 both give 0, and case is ignored (B finds 2).
  EXPECT_EQ(index_of(u"abcb", u"b", 3), 0);
  EXPECT_EQ(index_of(u"abcb", u"b", 2), 4);
  EXPECT_EQ(index_of(u"abcb", u"B", 1), 2);
  EXPECT_EQ(index_of(u"abcb", u"b", 0), 0);

  std::u16string t = u"  x   y ";
  // Leading and trailing blanks are removed and inner runs shrink to one blank.
  trim_blanks(t);
  EXPECT_EQ(t, u"x y");

  // 0 means equal; kText treats A and a as the same.
  EXPECT_EQ(compare_element(u"A", u"a", false, kText), 0);
  EXPECT_NE(compare_element(u"A", u"a", false, kBinary), 0);
  // A mark on either side compares by codes.
  EXPECT_EQ(compare_element(M("^"), M("^"), false, kText), 0);
}

TEST(DynText, Sort) {
  // A list with one kind of mark keeps that mark after sorting.
  EXPECT_EQ(N(sort_elements(M("c]a]b"))), "a]b]c");
  EXPECT_EQ(N(sort_elements(M("c^a^b"))), "a^b^c");
  EXPECT_EQ(N(sort_elements(M("c]b^a"))), "a]b]c");  // mixed: one list, value marks first
  EXPECT_EQ(N(sort_elements(M("x"))), "x");
  EXPECT_EQ(N(sort_elements(u"")), "");              // no failure for an empty array
  // B is 0x42, below a at 0x61 and b at 0x62.
  EXPECT_EQ(N(sort_elements(M("b^B^a"))), "B^a^b");  // by character codes
}

TEST(DynText, WalkWithAHintMatchesAWalkWithout) {
  // Builds 50 attributes v1 to v0, each ending in the last digit of i. Attributes 7, 14 and so on
  // up to 49 end with a value mark, so each holds a second, empty value.
  std::u16string t;
  for (int i = 1; i <= 50; ++i) {
    if (i > 1) t += kAM;
    t += u"v" + std::u16string(1, char16_t(u'0' + i % 10));
    if (i % 7 == 0) t += kVM;
  }
  WalkHint hint;
  // The positions jump forward, step back by one (10 then 9, 50 then 49), go past the end (51, 60)
  // and return to 1. The same hint goes to every call, so each call starts from whatever the
  // previous one left in it, and every result must equal a call made without a hint.
  for (int i : {1, 2, 3, 10, 9, 50, 51, 49, 1, 60, 20}) EXPECT_EQ(extract(t, i, 0, 0, &hint), extract(t, i, 0, 0)) << i;
}

// One operation of a walk: extract, replace, insert or delete at (amc, vmc, svmc).
struct Step {
  char op;  // 'x' extract, 'r' replace, 'i' insert, 'd' delete
  int32_t amc, vmc, svmc;
  // The new text for 'r' and 'i', and "" otherwise.
  const char* value;
};

// One char per UTF-16 unit, so the byte form has the same length and positions as the text it came
// from.
std::string bytes_of(std::u16string_view t) { return std::string(t.begin(), t.end()); }

// Runs the steps on the text with one hint kept throughout, on UTF-16 and on bytes, and checks
// every extraction and every text against the same step done with a fresh scan.
void walk_matches_fresh_scans(const char* start, const std::vector<Step>& steps) {
  // fresh is edited without a hint and serves as the reference. wide and narrow each have their
  // own hint, and each hint is used only on its own text.
  std::u16string fresh = M(start), wide = fresh;
  std::string narrow = bytes_of(fresh);
  WalkHint wide_hint, narrow_hint;
  for (size_t k = 0; k < steps.size(); ++k) {
    const Step& s = steps[k];
    std::u16string v = M(s.value);
    // where names the operation, its position, the step number and the starting text in any
    // failure message.
    std::string where = std::string(1, s.op) + " " + std::to_string(s.amc) + "," + std::to_string(s.vmc) + "," +
                        std::to_string(s.svmc) + " at step " + std::to_string(k) + " of " + N(M(start));
    switch (s.op) {
      case 'x': {
        std::u16string expect = extract(fresh, s.amc, s.vmc, s.svmc);
        EXPECT_EQ(N(extract(wide, s.amc, s.vmc, s.svmc, &wide_hint)), N(expect)) << where;
        // Seeded with "stale" so that an extraction that should give "" has to clear it.
        std::u16string out = u"stale";
        extract_into(narrow, s.amc, s.vmc, s.svmc, out, &narrow_hint);
        EXPECT_EQ(N(out), N(expect)) << where;
        break;
      }
      case 'r':
        replace_element(fresh, s.amc, s.vmc, s.svmc, v);
        replace_element(wide, s.amc, s.vmc, s.svmc, v, &wide_hint);
        // The value is also converted to bytes for the byte overload.
        replace_element(narrow, s.amc, s.vmc, s.svmc, bytes_of(v), &narrow_hint);
        break;
      case 'i':
        insert_element(fresh, s.amc, s.vmc, s.svmc, v);
        insert_element(wide, s.amc, s.vmc, s.svmc, v, &wide_hint);
        insert_element(narrow, s.amc, s.vmc, s.svmc, bytes_of(v), &narrow_hint);
        break;
      // Any other op deletes; the steps use 'd'.
      default:
        delete_element(fresh, s.amc, s.vmc, s.svmc);
        delete_element(wide, s.amc, s.vmc, s.svmc, &wide_hint);
        delete_element(narrow, s.amc, s.vmc, s.svmc, &narrow_hint);
        break;
    }
    // ASSERT ends the walk at the first difference, because later steps would work on different
    // texts. The bytes are compared with the reference narrowed the same way.
    ASSERT_EQ(N(wide), N(fresh)) << where;
    ASSERT_EQ(narrow, bytes_of(fresh)) << where;
  }
}

TEST(DynText, WalksWithEditsBetweenMatchFreshScans) {
  // The attributes are a]b\c]d, an empty one, e]]f, g\\h]i and an empty fifth after the trailing
  // mark. The first value of attribute 4, g\\h, has the subvalues g, empty and h.
  const char* text = "a]b\\c]d^^e]]f^g\\\\h]i^";
  struct Walk {
    const char* text;
    std::vector<Step> steps;
  };
  const Walk walks[] = {
      // Forward by attribute, with a change at, before and after the remembered one.
      {text,
       {{'x', 1, 0, 0, ""},
        {'x', 2, 0, 0, ""},
        {'x', 3, 0, 0, ""},
        {'r', 3, 0, 0, "N^M"},
        {'x', 3, 0, 0, ""},
        {'x', 4, 0, 0, ""},
        {'x', 5, 0, 0, ""},
        {'i', 2, 0, 0, "I"},
        {'x', 5, 0, 0, ""},
        {'x', 6, 0, 0, ""},
        {'d', 1, 0, 0, ""},
        {'x', 6, 0, 0, ""},
        {'x', 7, 0, 0, ""},
        {'x', 8, 0, 0, ""}}},
      // By value and subvalue, edits inside the remembered attribute and value.
      {text,
       {{'x', 1, 1, 0, ""},
        {'x', 1, 2, 1, ""},
        {'x', 1, 2, 2, ""},
        {'r', 1, 2, 1, "Q]R"},
        {'x', 1, 2, 2, ""},
        {'x', 1, 3, 0, ""},
        {'x', 1, 4, 0, ""},
        {'i', 1, 1, 0, "S"},
        {'x', 1, 4, 0, ""},
        {'x', 1, 5, 0, ""},
        {'d', 1, 2, 0, ""},
        {'x', 1, 3, 0, ""},
        {'x', 1, 3, 2, ""},
        {'x', 4, 1, 3, ""},
        {'r', 4, 1, 2, ""},
        {'x', 4, 1, 3, ""},
        {'d', 4, 1, 1, ""},
        {'x', 4, 1, 2, ""},
        {'x', 4, 2, 0, ""}}},
      // Out of range, the append position and a new element far past the end.
      {text, {{'x', 5, 0, 0, ""}, {'x', 6, 0, 0, ""},   {'x', 9, 0, 0, ""},  {'x', 5, 0, 0, ""},  {'x', 3, 9, 0, ""},
              {'x', 3, 2, 9, ""}, {'x', 0, 0, 0, ""},   {'x', -1, 0, 0, ""}, {'x', 3, -1, 0, ""}, {'r', -1, 0, 0, "T"},
              {'x', 6, 0, 0, ""}, {'r', 9, 2, 2, "U"},  {'x', 9, 2, 2, ""},  {'x', 8, 0, 0, ""},  {'i', 3, -1, 0, "V"},
              {'x', 3, 3, 0, ""}, {'r', 3, 3, -1, "W"}, {'x', 3, 3, 2, ""},  {'d', 9, 0, 0, ""},  {'x', 9, 0, 0, ""},
              {'x', 8, 0, 0, ""}}},
      // Marks at both ends and empty elements; changes at the very start.
      {"^]^\\^",
       {{'x', 1, 0, 0, ""},
        {'x', 2, 2, 0, ""},
        {'x', 3, 1, 2, ""},
        {'x', 4, 0, 0, ""},
        {'r', 0, 0, 0, "X"},
        {'x', 1, 0, 0, ""},
        {'x', 5, 0, 0, ""},
        {'i', 0, 0, 0, ""},
        {'x', 6, 0, 0, ""},
        {'d', 6, 0, 0, ""},
        {'x', 5, 0, 0, ""},
        {'x', 6, 0, 0, ""},
        {'d', 1, 0, 0, ""},
        {'x', 1, 0, 0, ""},
        {'x', 4, 0, 0, ""}}},
      // An empty text grown by the walk itself.
      {"",
       {{'x', 1, 0, 0, ""},
        {'r', 1, 0, 0, "a"},
        {'x', 1, 0, 0, ""},
        {'r', 2, 0, 0, "b"},
        {'x', 2, 0, 0, ""},
        {'i', 2, 2, 0, "c"},
        {'x', 2, 2, 0, ""},
        {'d', 2, 0, 0, ""},
        {'x', 2, 0, 0, ""},
        {'x', 1, 0, 0, ""},
        {'d', 1, 0, 0, ""},
        {'x', 1, 0, 0, ""}}},
  };
  // Each walk starts again from its own text with new hints.
  for (const auto& w : walks) walk_matches_fresh_scans(w.text, w.steps);
}

TEST(DynText, LongWalksWithEditsMatchFreshScans) {
  // Many mixed steps over a small array: every level, every operation, indexes past the ends.
  std::mt19937 rng(20240611);
  // The fixed seed in rng makes failures repeatable; uniform_int_distribution includes both
  // bounds.
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  // Values with marks let replace and insert add elements at several levels at once, and ""
  // empties an element.
  const char* values[] = {"", "v", "w]x", "y\\z", "^", "p^q]r\\s"};
  for (int run = 0; run < 20; ++run) {
    std::vector<Step> steps;
    for (int k = 0; k < 300; ++k) {
      // r from 0 to 5 extracts (six times in ten), 6 replaces, 7 inserts, and 8 or 9 deletes.
      int r = pick(0, 9);
      char op = r < 6 ? 'x' : r == 6 ? 'r' : r == 7 ? 'i' : 'd';
      // The ranges include -1 and 0 and reach past the ends of the start text a]b\c^d^^e]f, which
      // has four attributes.
      steps.push_back({op, pick(-1, 6), pick(-1, 4), pick(-1, 3), values[pick(0, 5)]});
      if (op == 'x' && pick(0, 1) == 0) {
        // Walk on from there, as a caller reading the array element by element does.
        Step s = steps.back();
        for (int n = 0; n < 3; ++n) {
          (s.svmc > 0 ? s.svmc : s.vmc > 0 ? s.vmc : s.amc) += 1;
          steps.push_back(s);
        }
      }
    }
    walk_matches_fresh_scans("a]b\\c^d^^e]f", steps);
    // A failed ASSERT in the helper returns only from the helper, so this check stops the
    // remaining runs.
    if (HasFatalFailure()) return;
  }
}

TEST(DynText, BytesAndTextGiveTheSameLocate) {
  // The attributes x, b]a]c and q\r\s]z give every level something to find, and "nothing" covers
  // the not-found position.
  const std::u16string t = M("x^b]a]c^q\\r\\s]z");
  for (int32_t amc = 0; amc <= 4; ++amc)
    for (int32_t vmc = 0; vmc <= 3; ++vmc)
      for (const char* sub : {"a", "c", "r", "s", "z", "x", "nothing"}) {
        // The same search on UTF-16 and on bytes; found and position must agree for every amc, vmc
        // and sub.
        Located w = locate(t, M(sub), amc, vmc, 1, u"AL", kText);
        Located b = locate(bytes_of(t), M(sub), amc, vmc, 1, u"AL", kText);
        EXPECT_EQ(w.found, b.found) << amc << "," << vmc << " " << sub;
        EXPECT_EQ(w.position, b.position) << amc << "," << vmc << " " << sub;
      }
}

}  // namespace
