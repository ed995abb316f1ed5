/*
 * Tests the list of recently opened programs, both through the free functions and through
 * modGeneral. Each entry is written as a multi-string value of connection, file and program under
 * Software\Penlow\RecentFiles, and is read back as a slash-joined caption with the newest first.
 * Adding again moves an entry instead of duplicating it, and at most twenty are kept. Captions
 * also split back into their three names and shorten in the middle for display. The TempStore
 * fixture supplies a store of its own and dir_, and its Raw, SetRaw and ValueNames helpers look at
 * or plant values directly.
 */
#include "connections/tests/test_support.h"
#include "editor/core/general.h"
#include "editor/core/recent_files.h"

namespace reg = platform::registry;

namespace penlow {
namespace {

using testing::ScriptedPrompt;

class EditorRecentFiles : public testing::TempStore {
 protected:
  // Reads the captions and fails the test unless the read status is 0.
  std::vector<std::string> Captions() {
    RecentFilesRead r = ReadRecentFiles();
    EXPECT_EQ(r.status, 0);
    return r.captions;
  }
  static std::string Caption(int i) { return "conn/BP/PROG" + std::to_string(i); }
  static void Add(int i) { ASSERT_EQ(AddRecentFileEntry("conn", "BP", "PROG" + std::to_string(i)), 0); }
};

TEST_F(EditorRecentFiles, FirstStartHasNone) {
  RecentFilesRead r = ReadRecentFiles();
  // Before anything is added the key does not exist. The read reports that status, but modGeneral
  // shows an empty list.
  EXPECT_EQ(r.status, reg::kErrorFileNotFound);
  EXPECT_TRUE(r.captions.empty());
  ScriptedPrompt prompt;
  modGeneral g(prompt, dir_);
  EXPECT_TRUE(g.RecentFileCaptions().empty());
  EXPECT_TRUE(prompt.messages.empty());  // a missing list is not an error
}

TEST_F(EditorRecentFiles, EntriesAreMultiStringsAndCaptionsJoinWithSlash) {
  ASSERT_EQ(AddRecentFileEntry("Live Orvane", "BP", "MAIN.PROG"), 0);
  std::string data;
  uint32_t type = 0;
  ASSERT_TRUE(Raw("Software\\Penlow\\RecentFiles", "RecentFile0", &data, &type));
  EXPECT_EQ(type, reg::kRegMultiSz);
  // There are 26 bytes: "Live Orvane" plus a NUL is 12, "BP" plus a NUL is 3, "MAIN.PROG" plus a
  // NUL is 10, and one more NUL ends the list.
  EXPECT_EQ(data, std::string("Live Orvane\0BP\0MAIN.PROG\0\0", 26));
  EXPECT_EQ(Captions(), std::vector<std::string>{"Live Orvane/BP/MAIN.PROG"});
}

TEST_F(EditorRecentFiles, TheSameProgramAgainMovesToTheTopWithoutADuplicate) {
  for (int i = 0; i < 5; ++i) Add(i);  // newest first: 4 3 2 1 0
  Add(4);                              // already at the top
  EXPECT_EQ(Captions(), (std::vector<std::string>{Caption(4), Caption(3), Caption(2), Caption(1), Caption(0)}));
  Add(1);  // from the middle
  EXPECT_EQ(Captions(), (std::vector<std::string>{Caption(1), Caption(4), Caption(3), Caption(2), Caption(0)}));
  Add(0);  // from the bottom
  EXPECT_EQ(Captions(), (std::vector<std::string>{Caption(0), Caption(1), Caption(4), Caption(3), Caption(2)}));
  // Moving entries never adds values: five programs still use five names.
  EXPECT_EQ(ValueNames("Software\\Penlow\\RecentFiles").size(), 5u);
  // The same names in another file or connection are another entry.
  ASSERT_EQ(AddRecentFileEntry("conn", "BP2", "PROG0"), 0);
  ASSERT_EQ(AddRecentFileEntry("other", "BP", "PROG0"), 0);
  EXPECT_EQ(Captions().size(), 7u);
}

TEST_F(EditorRecentFiles, TwentyAreKeptAndTheTwentyFirstDropsTheOldest) {
  for (int i = 0; i < 20; ++i) Add(i);
  ASSERT_EQ(Captions().size(), 20u);
  EXPECT_EQ(Captions().back(), Caption(0));
  Add(20);
  std::vector<std::string> c = Captions();
  ASSERT_EQ(c.size(), 20u);
  EXPECT_EQ(c.front(), Caption(20));
  EXPECT_EQ(c.back(), Caption(1));  // 0 is gone
  for (const std::string& s : c) EXPECT_NE(s, Caption(0));
  EXPECT_EQ(ValueNames("Software\\Penlow\\RecentFiles").size(), 20u);

  // The oldest of a full list moves to the top instead of being dropped.
  Add(1);
  c = Captions();
  ASSERT_EQ(c.size(), 20u);
  EXPECT_EQ(c.front(), Caption(1));
  EXPECT_EQ(c.back(), Caption(2));
}

TEST_F(EditorRecentFiles, EnumerationOrderIsKeptPastTenEntries) {
  for (int i = 0; i < 12; ++i) Add(i);
  // Value names in the store's order are RecentFile0..11, not sorted as text (0, 1, 10, 11, 2...).
  std::vector<std::string> names = ValueNames("Software\\Penlow\\RecentFiles");
  ASSERT_EQ(names.size(), 12u);
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(names[i], "RecentFile" + std::to_string(i));
  std::vector<std::string> c = Captions();
  ASSERT_EQ(c.size(), 12u);
  // The newest of the twelve, program 11, comes first.
  for (int i = 0; i < 12; ++i) EXPECT_EQ(c[i], Caption(11 - i)) << i;
}

TEST_F(EditorRecentFiles, AnEmptyKeyGetsTheEntryAsRecentFile0) {
  // A value is planted and then deleted, so the key exists with no values left in it.
  SetRaw("Software\\Penlow\\RecentFiles", "RecentFile0", reg::kRegMultiSz, RecentFileEntry("a", "b", "c"));
  {
    reg::KeyHolder k;
    ASSERT_EQ(reg::open_key(reg::HKEY_LOCAL_MACHINE, "Software\\Penlow\\RecentFiles", k.out()), 0);
    ASSERT_EQ(reg::delete_value(k.get(), "RecentFile0"), 0);
  }
  ASSERT_EQ(AddRecentFileEntry("conn", "BP", "X"), 0);
  EXPECT_EQ(Captions(), std::vector<std::string>{"conn/BP/X"});
}

TEST_F(EditorRecentFiles, ReadingStopsAtTwentyAndKeepsOddValuesReadable) {
  // More than twenty values (written by another tool): only the first twenty are shown.
  for (int i = 0; i < 23; ++i)
    SetRaw("Software\\Penlow\\RecentFiles", "RecentFile" + std::to_string(i), reg::kRegMultiSz,
           RecentFileEntry("c", "f", std::to_string(i)));
  // Three values past twenty are ignored on reading.
  EXPECT_EQ(Captions().size(), 20u);

  struct Case {
    std::string data;
    std::string caption;
  } cases[] = {
      {std::string("c\0f\0p\0\0", 7), "c/f/p"},
      {std::string("c\0f\0p", 5), "c/f/p"},  // no closing NULs: nothing of the names is cut
      {std::string("\0", 1), ""},
      {"", ""},
      {std::string("a/b\0f\0p\0\0", 9), "a/b/f/p"},
  };
  // Missing closing NULs cut nothing off the names, a lone NUL or empty data gives an empty
  // caption, and a slash inside a name is kept as written.
  for (const Case& c : cases) EXPECT_EQ(RecentFileCaption(c.data), c.caption);
}

TEST_F(EditorRecentFiles, CaptionsSplitAtSlash) {
  struct Case {
    const char* caption;
    RecentFileTarget t;
  } cases[] = {
      {"conn/BP/PROG", {"conn", "BP", "PROG"}},
      {"conn/BP/", {"conn", "BP", ""}},
      {"conn", {"conn", "", ""}},
      // A name with "/" cannot be told apart: the split goes by the first two slashes.
      {"my/conn/BP/PROG", {"my", "conn", "BP"}},
  };
  for (const Case& c : cases) {
    RecentFileTarget t = SplitRecentFileCaption(c.caption);
    EXPECT_EQ(t.connection, c.t.connection) << c.caption;
    EXPECT_EQ(t.file, c.t.file) << c.caption;
    EXPECT_EQ(t.program, c.t.program) << c.caption;
  }
}

// Each successful add calls RecentFilesChanged once, so open windows can rebuild their menus.
TEST_F(EditorRecentFiles, AddingTellsTheWindowsToRefill) {
  ScriptedPrompt prompt;
  modGeneral g(prompt, dir_);
  int refills = 0;
  g.RecentFilesChanged = [&] { ++refills; };
  EXPECT_TRUE(g.AddRecentFile("conn", "BP", "A"));
  EXPECT_EQ(refills, 1);
  EXPECT_EQ(g.RecentFileCaptions(), std::vector<std::string>{"conn/BP/A"});
}

}  // namespace
}  // namespace penlow

namespace penlow {
namespace {

// With max 30, "CONNECTION/" plus "xxx" (14) plus "..." (3) plus "xxxxx/PROGRAM" (13) adds up to
// exactly 30. When max is too small for the dots, the text is simply cut, so "abcdefgh" becomes
// "abc".
TEST(EditorRecentFileCaptions, LongCaptionsAreShortenedInTheMiddle) {
  struct Case {
    std::string caption;
    size_t max;
    std::string shown;
  } cases[] = {
      {"Dev/BP/MAIN", 60, "Dev/BP/MAIN"},
      {std::string(60, 'a'), 60, std::string(60, 'a')},
      {"CONNECTION/" + std::string(80, 'x') + "/PROGRAM", 30, "CONNECTION/xxx...xxxxx/PROGRAM"},
      {"abcdefgh", 3, "abc"},
  };
  for (const auto& c : cases) {
    std::string shown = ElideMiddle(c.caption, c.max);
    EXPECT_EQ(shown, c.shown) << c.caption;
    // The shown text never exceeds max, whichever way it was shortened.
    EXPECT_LE(shown.size(), c.max);
  }
}

}  // namespace
}  // namespace penlow
