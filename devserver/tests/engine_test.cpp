// The engine alone, without the protocol: ids, the record form of directory files, the lock
// table, sessions with transactions, and the status table against the documentation.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "devserver/engine/session.h"
#include "devserver/engine/status.h"
#include "devserver/shell/commands.h"

namespace fs = std::filesystem;
using namespace devserver;
using namespace devserver::engine;

namespace {

// FM is the field mark byte 0xFE; the cases below use it to build multi-field ids and records.
const std::string FM = "\xFE";

// Each case says whether check_record_id accepts the id with its second argument true (the
// directory_ok column) and false (hashed_ok). Ids that would act as path pieces (".", "..", a
// leading dot, a slash) are refused only in the first form. Empty ids, a NUL, mark bytes and ids
// over 255 bytes are refused in both. 255 bytes passes and 256 fails, so the limit is inclusive at
// 255.
TEST(RecordIds, RefusesWhatCouldLeaveAFolderOrBreakAList) {
  struct Case {
    std::string id;
    bool directory_ok, hashed_ok;
  } cases[] = {
      {"PROG", true, true},
      {"A.B-C_1 2", true, true},
      {"", false, false},
      {".", false, true},
      {"..", false, true},
      {".profile", false, true},
      {"a/b", false, true},
      {"../../etc/passwd", false, true},
      {std::string("a\0b", 3), false, false},
      {"a" + FM + "b", false, false},
      {"a\xFB", false, false},
      {"\x80sql-null", true, true},
      {std::string(255, 'x'), true, true},
      {std::string(256, 'x'), false, false},
  };
  for (const auto& k : cases) {
    // Any status other than kOk counts as a refusal, so the test does not depend on which error
    // code is returned.
    EXPECT_EQ(check_record_id(k.id, true) == kOk, k.directory_ok) << k.id;
    EXPECT_EQ(check_record_id(k.id, false) == kOk, k.hashed_ok) << k.id;
  }
  // A parent step or an absolute path fails safe_component, while the ampersands in "&SAVEDLISTS&"
  // do not.
  EXPECT_FALSE(safe_component("../x"));
  EXPECT_FALSE(safe_component("/abs"));
  EXPECT_FALSE(safe_component(".."));
  EXPECT_TRUE(safe_component("&SAVEDLISTS&"));
}

// Each FM becomes a newline, and every non-empty record gains one final newline, so "a"+FM is
// written as "a\n\n" and a lone FM as "\n\n". The empty record stays empty text, and value marks
// (0xFD) pass through untouched. Each case is checked in both directions.
TEST(DirectoryRecords, FieldMarksAreLinesOnDisk) {
  struct Case {
    std::string record, text;
  } cases[] = {
      {"", ""}, {"a", "a\n"}, {"a" + FM + "b", "a\nb\n"}, {"a" + FM, "a\n\n"}, {FM, "\n\n"}, {"x\xFDy", "x\xFDy\n"},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(record_to_text(k.record), k.text);
    EXPECT_EQ(text_to_record(k.text), k.record);
  }
  // On reading, the final newline is optional: text without one still gives the same single field.
  EXPECT_EQ(text_to_record("no final line end"), "no final line end");
}

// Owner 1 holds the record exclusively, and owner 2 asks for a shared lock with waiting on and no
// give-up callback, so its call blocks in its own thread.
TEST(Locks, AWaiterIsGrantedWhenTheHolderReleases) {
  LockManager m;
  int32_t holder = 0;
  ASSERT_EQ(m.lock_record(1, "F", "R", LockManager::Mode::Exclusive, false, nullptr, holder), kOk);
  int32_t result = -1, seen_holder = -1;
  std::thread waiter(
      [&] { result = m.lock_record(2, "F", "R", LockManager::Mode::Shared, true, nullptr, seen_holder); });
  while (m.waiting() != 1) std::this_thread::yield();
  // While owner 1 holds the lock, state reports 2 for it; once owner 2 has been granted the lock,
  // state reports -1 for owner 1 and names owner 2 through holder.
  EXPECT_EQ(m.state(1, "F", "R", holder), 2);
  m.release_record(1, "F", "R");
  waiter.join();
  EXPECT_EQ(result, kOk);
  EXPECT_EQ(m.state(1, "F", "R", holder), -1);
  EXPECT_EQ(holder, 2);
}

// The callback is consulted while waiting: it returns false on the first call and true on the
// second, so the wait is abandoned after exactly two calls. The result is kRecordLocked, with
// holder naming owner 1, and the waiter count drops back to 0.
TEST(Locks, AnAbandonedWaitGivesUpWithTheLockedStatus) {
  LockManager m;
  int32_t holder = 0;
  ASSERT_EQ(m.lock_record(1, "F", "R", LockManager::Mode::Shared, false, nullptr, holder), kOk);
  int asked = 0;
  EXPECT_EQ(m.lock_record(
                2, "F", "R", LockManager::Mode::Exclusive, true, [&] { return ++asked >= 2; }, holder),
            kRecordLocked);
  EXPECT_EQ(holder, 1);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(m.waiting(), 0);
}

// A record lock on F blocks another owner's file lock on F (kRecordLocked), and a file lock on G
// blocks record locks inside G (kFileLocked). Task numbers 0 and 63 are accepted and -1 is not.
// release_owner frees all three kinds at once, so owner 2 can then take each one, even
// exclusively.
TEST(Locks, OwnerEndReleasesRecordsFilesAndTasks) {
  LockManager m;
  int32_t h = 0;
  ASSERT_EQ(m.lock_record(1, "F", "R", LockManager::Mode::Exclusive, false, nullptr, h), kOk);
  ASSERT_EQ(m.lock_file(1, "G", h), kOk);
  ASSERT_EQ(m.lock_task(1, 0, h), kOk);
  ASSERT_EQ(m.lock_task(1, 63, h), kOk);
  EXPECT_EQ(m.lock_file(2, "F", h), kRecordLocked);
  EXPECT_EQ(m.lock_record(2, "G", "any", LockManager::Mode::Shared, false, nullptr, h), kFileLocked);
  EXPECT_EQ(m.lock_task(2, 63, h), kTaskLocked);
  EXPECT_EQ(m.lock_task(2, -1, h), kBadLockNumber);
  m.release_owner(1);
  EXPECT_EQ(m.lock_file(2, "F", h), kOk);
  EXPECT_EQ(m.lock_record(2, "G", "any", LockManager::Mode::Exclusive, false, nullptr, h), kOk);
  EXPECT_EQ(m.lock_task(2, 63, h), kOk);
}

// Each test gets its own temporary directory holding a fresh TEST account of Kind::Vondrel, with
// BP created with true and DATA with false. TearDown deletes the whole tree.
class EngineSession : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string t = (fs::temp_directory_path() / "devserver-engine-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place, so it needs the string's writable buffer, and it
    // returns null on failure.
    ASSERT_NE(::mkdtemp(t.data()), nullptr);
    dir = t;
    account = {"TEST", dir + "/TEST", Kind::Vondrel};
    std::string why;
    ASSERT_TRUE(create_account(engine, account, {{"BP", true}, {"DATA", false}}, why)) << why;
  }
  void TearDown() override { fs::remove_all(dir); }

  Engine engine;
  std::string dir;
  AccountInfo account;
};

// In this account kind, the VOC entry of the file created with true starts with "DIR" and the
// other starts with "F". The third field names the dictionary as D_ plus the file name.
TEST_F(EngineSession, VondrelVocMarksDirectoryFilesWithDir) {
  Session s(engine, account, "u");
  std::string rec;
  ASSERT_EQ(s.read_voc("BP", rec), kOk);
  EXPECT_EQ(rec, "DIR" + FM + "BP" + FM + "D_BP");
  ASSERT_EQ(s.read_voc("DATA", rec), kOk);
  EXPECT_EQ(rec, "F" + FM + "DATA" + FM + "D_DATA");
  int32_t h = 0, type = 0;
  ASSERT_EQ(s.open_file(false, "BP", h, type), kOk);
  EXPECT_EQ(type, kTypeDirectory19);
  ASSERT_EQ(s.open_file(true, "DATA", h, type), kOk);  // the dictionary part
  EXPECT_EQ(type, kTypeDynamic);
  int32_t value = 0;
  std::string text;
  EXPECT_EQ(s.file_info(h, 5, value, text), kOk);
  EXPECT_EQ(value, 1);
  // A "DICT " prefix in the name opens the dictionary even with the dict flag false. A name
  // missing from VOC gives kFileNotFound.
  EXPECT_EQ(s.open_file(false, "DICT DATA", h, type), kOk);
  EXPECT_EQ(s.open_file(false, "NOPE", h, type), kFileNotFound);
}

// Two sessions share one account. Inside a's transaction, a's own removal is visible to a but not
// to b. Code 1 opens a level and code 2 commits one level.
TEST_F(EngineSession, NestedTransactionsCommitAndRollBack) {
  Session a(engine, account, "a"), b(engine, account, "b");
  int32_t ha = 0, hb = 0, type = 0, code = 0, level = 0;
  ASSERT_EQ(a.open_file(false, "DATA", ha, type), kOk);
  ASSERT_EQ(b.open_file(false, "DATA", hb, type), kOk);
  ASSERT_EQ(a.write(ha, 0, "GONE", "old", code), kOk);
  ASSERT_EQ(a.transaction(1, level), kOk);
  ASSERT_EQ(a.write(ha, 0, "K1", "v1", code), kOk);
  ASSERT_EQ(a.remove(ha, 0, "GONE", code), kOk);
  std::string rec;
  EXPECT_EQ(a.read(ha, 0, "GONE", rec, code), kRecordNotFound);
  EXPECT_EQ(b.read(hb, 0, "GONE", rec, code), kOk);
  ASSERT_EQ(a.transaction(1, level), kOk);
  EXPECT_EQ(level, 2);
  // writev replaces only field 2 of K1, so the committed record becomes "v1"+FM+"f2".
  ASSERT_EQ(a.writev(ha, 0, 2, "K1", "f2", code), kOk);
  ASSERT_EQ(a.transaction(2, level), kOk);  // inner commit: into the outer level
  EXPECT_EQ(level, 1);
  // After the inner commit, the changes still sit in a's outer level, so b does not see K1 until
  // the outer commit.
  EXPECT_EQ(b.read(hb, 0, "K1", rec, code), kRecordNotFound);
  ASSERT_EQ(a.transaction(2, level), kOk);
  EXPECT_EQ(b.read(hb, 0, "K1", rec, code), kOk);
  EXPECT_EQ(rec, "v1" + FM + "f2");
  EXPECT_EQ(b.read(hb, 0, "GONE", rec, code), kRecordNotFound);
  // With no transaction left open, code 3 reports kNoTransaction.
  EXPECT_EQ(a.transaction(3, level), kNoTransaction);
}

// login gives no result while VOC has no LOGIN entry. Once a PA paragraph is stored there, each
// line runs in turn. An unknown verb prints its message and sets value1 to 1, but the paragraph
// still finishes with kCommandDone.
TEST_F(EngineSession, LoginParagraphOutputAndValues) {
  Session s(engine, account, "u");
  CommandProcessor cp(s);
  EXPECT_FALSE(cp.login().has_value());
  int32_t h = 0, type = 0, code = 0;
  ASSERT_EQ(s.open_file(false, "VOC", h, type), kOk);
  ASSERT_EQ(s.write(h, 0, "LOGIN", "PA" + FM + "DISPLAY hi" + FM + "NOSUCHVERB x", code), kOk);
  auto r = cp.login();
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->status, kCommandDone);
  EXPECT_EQ(r->output, "hi\r\nVerb \"NOSUCHVERB\" is not in your VOC.\r\n");
  EXPECT_EQ(r->value1, 1);
}

// The documentation table and the server's status list must match exactly. Every row number found
// in statuses.md must be served, and each served status must appear as a row with its own number
// and name.
TEST(StatusTable, TheDocumentedTableMatchesTheServer) {
  std::ifstream f(DEVSERVER_DOCS_DIR "/statuses.md");
  ASSERT_TRUE(f) << "docs/statuses.md";
  std::stringstream ss;
  ss << f.rdbuf();
  std::string doc = ss.str();
  std::set<int> documented;
  // Matches rows that start a line, with the number in group 1 and a backquoted name after it.
  std::regex row(R"(\n\| (\d+) \| `(\w+)` \|)");
  for (auto it = std::sregex_iterator(doc.begin(), doc.end(), row); it != std::sregex_iterator(); ++it) {
    documented.insert(std::stoi((*it)[1]));
  }
  std::set<int> served;
  for (const auto& s : all_statuses()) {
    served.insert(s.status);
    EXPECT_NE(doc.find("| " + std::to_string(s.status) + " | `" + s.name + "` |"), std::string::npos) << s.status;
  }
  EXPECT_EQ(documented, served);
  // A code missing from the table falls back to "unknown status" instead of failing.
  EXPECT_STREQ(status_text(30001), "the record does not exist");
  EXPECT_STREQ(status_text(12345), "unknown status");
}

}  // namespace
