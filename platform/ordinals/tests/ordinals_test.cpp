/*
 * Checks Binder against a three-entry table with a gap: present ordinals bind to callable
 * functions, a gap or absent ordinal leaves a null pointer, and require() aborts naming the first
 * ordinal missing.
 */
#include "platform/ordinals/ordinals.h"

#include <gtest/gtest.h>

namespace {

struct Entry {
  int32_t ordinal;
  const char* name;
  void (*function)(void);
};

int one() { return 1; }
int two(int x) { return 2 * x; }

const Entry kTable[] = {
    {1, "one", reinterpret_cast<void (*)(void)>(&one)},
    {2, nullptr, nullptr},  // a gap
    {3, "two", reinterpret_cast<void (*)(void)>(&two)},
};

TEST(Ordinals, BindsByNumberAndNamesTheFirstOneMissing) {
  int (*f1)() = nullptr;
  int (*f3)(int) = nullptr;
  int (*f2)() = nullptr;
  platform::ordinals::Binder<Entry> b("testlib", kTable, 3);
  b(1, f1)(3, f3);
  EXPECT_EQ(b.missing(), 0);
  ASSERT_NE(f1, nullptr);
  ASSERT_NE(f3, nullptr);
  EXPECT_EQ(f1(), 1);
  EXPECT_EQ(f3(21), 42);
  // Ordinal 9 is absent as well, but missing() keeps the first miss, 2.
  b(2, f2)(9, f1);
  EXPECT_EQ(b.missing(), 2);  // a gap counts as missing
  EXPECT_EQ(f2, nullptr);
  EXPECT_DEATH(b.require(), "testlib lacks ordinal 2");
}

}  // namespace
