// The dynamic array class keeps its text as bytes while it can: whatever it keeps, callers get
// back the text they gave, element by element and whole.
#include <gtest/gtest.h>

#include "quen/dynarray/dynamic_array.h"
#include "quen/tests/notation.h"

namespace {

using namespace quenclodbc;
using quen_test::M;
using quen_test::N;

TEST(QuenDynamicArray, TextBeyondOneByteComesBackUnchanged) {
  // U+20AC and U+0152 have windows-1252 bytes, which would come back as other characters;
  // U+4E2D has none at all.
  const std::u16string odd[] = {u"\u20AC", u"\u0152uvre", u"\u4E2D\u6587", u"\U0001F600"};
  for (const auto& w : odd) {
    auto a = DynamicArray::make(M("x^y]") + w + M("^z"), u"", {}, false);
    EXPECT_EQ(a->text(), M("x^y]") + w + M("^z"));
    EXPECT_EQ(a->extract_str(2, 2, 0), w);
    EXPECT_EQ(a->length(), 6 + w.size());

    // Into an array kept as bytes: its text turns to UTF-16 without losing what came before.
    auto b = DynamicArray::make(M("a^b]c^") + u"\u00E9", u"", {}, false);
    EXPECT_EQ(b->extract_str(2, 2, 0), u"c");  // leaves a remembered position behind
    b->replace(2, 2, 0, w);
    EXPECT_EQ(b->text(), M("a^b]") + w + M("^") + u"\u00E9");
    EXPECT_EQ(b->extract_str(2, 2, 0), w);
    EXPECT_EQ(b->extract_str(3, 0, 0), u"\u00E9");
    b->insert(1, 0, 0, w);
    EXPECT_EQ(b->extract_str(1, 0, 0), w);
    EXPECT_EQ(b->extract_str(2, 0, 0), u"a");
    b->remove(1, 0, 0);
    EXPECT_EQ(b->text(), M("a^b]") + w + M("^") + u"\u00E9");

    // A copy keeps the text as it is kept.
    EXPECT_EQ(b->copy()->text(), b->text());
    b->set_text(M("p^q"));
    EXPECT_EQ(b->extract_str(2, 0, 0), u"q");
  }
}

TEST(QuenDynamicArray, EveryByteValueRoundTrips) {
  std::u16string all;
  for (char16_t c = 1; c <= 0xFF; ++c) all += c;
  auto a = DynamicArray::make(all, u"", {}, false);
  EXPECT_EQ(a->text(), all);
  EXPECT_EQ(a->extract_str(1, 0, 0), all.substr(0, all.find(kAM)));
  EXPECT_EQ(a->extract_str(2, 0, 0), all.substr(all.find(kAM) + 1));
}

TEST(QuenDynamicArray, ExtractedTextIsTheArraysBufferUntilTheNextCall) {
  auto a = DynamicArray::make(M("long element^s"), u"", {}, false);
  const std::u16string& first = a->extract_str(1, 0, 0);
  EXPECT_EQ(first, u"long element");
  std::u16string kept = first;  // a caller that keeps it copies it
  EXPECT_EQ(a->extract_str(2, 0, 0), u"s");
  EXPECT_EQ(kept, u"long element");
  EXPECT_EQ(a->extract_str(3, 0, 0), u"");
}

TEST(QuenDynamicArray, RewritesKeepTheWalkTrue) {
  auto a = DynamicArray::make(M("ab^cd^ef"), u"", {}, false);
  EXPECT_EQ(a->extract_str(3, 0, 0), u"ef");
  // Removes the first attribute's mark by mapping it away: the old position of attribute 3 is stale.
  int32_t n = a->rewrite([](std::u16string& t) { return convert(t, std::u16string(1, kAM), u"", kBinary); });
  EXPECT_EQ(n, 2);
  EXPECT_EQ(N(a->text()), "abcdef");
  EXPECT_EQ(a->extract_str(3, 0, 0), u"");
  EXPECT_EQ(a->extract_str(1, 0, 0), u"abcdef");
}

}  // namespace
