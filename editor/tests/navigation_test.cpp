// Going from a name to the other programs of a connection against a real devserver: the files
// that hold a program, and references searched across every program file of the account, with
// open windows' texts in place of the stored ones and a search that is stopped.
#include "editor/core/code_data.h"
#include "editor/core/code_navigation.h"
#include "editor/core/general.h"
#include "editor/core/syntax.h"
#include "editor/tests/server_support.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace penlow {
namespace {

using testing::ScriptedPrompt;
using testing::ServerStore;

// One database flavour under test: the login profile and type, the account it logs into, and the
// file type CREATE.FILE needs to make a directory file there.
struct Kind {
  const char* profile;
  const char* type;
  const char* account;
  const char* directory;  // the type of a directory file in CREATE.FILE
};
// Most tests loop over both entries, so every check runs once per flavour; the stopped-search test
// uses only the first.
const Kind kKinds[] = {{"Nav Orvane", "ORVANE", "DEMO.ORVANE", "1"},
                       {"Nav Vondrel", "VONDREL", "DEMO.VONDREL", "DIRECTORY"}};

// The name every search looks for: the program REF.SUB, referenced by CALL.
const analysis::NameRef kSub{analysis::NameKind::kProgram, "REF.SUB", {}, analysis::CallKind::kCall};

class Navigation : public ::testing::Test {
 protected:
  // REFA and REFB are created once per account for the whole suite. If the server store is not
  // usable it returns early, and SetUp then fails each test with the store's reason.
  static void SetUpTestSuite() {
    store_ = std::make_unique<ServerStore>();
    if (!store_->ok()) return;
    for (const Kind& k : kKinds) {
      platform::automation::Auto admin = testing::AdminSession(*store_->server, k.account);
      ASSERT_EQ(testing::Exec(admin, std::string("CREATE.FILE REFA ") + k.directory), 0);
      ASSERT_EQ(testing::Exec(admin, std::string("CREATE.FILE REFB ") + k.directory), 0);
    }
  }
  static void TearDownTestSuite() { store_.reset(); }

  // Each test gets a fresh modGeneral. The vocabulary comes from the syntax file, and
  // FindReferencesInAccount uses it to tell calls from other text.
  void SetUp() override {
    ASSERT_TRUE(store_->ok()) << store_->why;
    general = std::make_unique<modGeneral>(prompt, PENLOW_DATA_DIR);
    general->LoadErrorTexts();
    SyntaxDefinition def = ReadSyntaxDefinition(std::filesystem::path(PENLOW_DATA_DIR) / kSyntaxFile);
    ASSERT_TRUE(def.usable());
    vocabulary = MakeVocabulary(def.lists);
  }
  void TearDown() override {
    // Sessions opened by Login are disconnected before modGeneral is destroyed.
    general->DisconnectAll();
    general.reset();
  }
  // The three programs are written again on every call. A test that changes them then leaves
  // nothing for the next one, though TWIN stays in both files once written.
  DatabaseSession* Session(const Kind& k) {
    EXPECT_TRUE(testing::Login(*general, *store_->server, k.profile, k.type, k.account, store_->server->password()));
    DatabaseSession* s = general->Session(k.profile);
    // A failed login yields null, which each caller stops on with ASSERT_NE.
    if (s == nullptr) return nullptr;
    EXPECT_TRUE(
        s->WriteProgram("REFA", "MAIN", "      CALL REF.SUB(A)\r\n      CALL REF.SUB(B)\r\n      END\r\n", false));
    EXPECT_TRUE(s->WriteProgram("REFB", "OTHER", "* REF.SUB in a comment is no call\r\n      CALL REF.SUB\r\n", false));
    EXPECT_TRUE(s->WriteProgram("REFB", "REF.SUB", "      SUBROUTINE REF.SUB(X)\r\n      RETURN\r\n", false));
    return s;
  }
  // The references found in the two files of this test, as file/program:line.
  static std::vector<std::string> Places(const AccountSearch& r) {
    std::vector<std::string> out;
    // Only the two test files count, so the demo account's own programs cannot change the compared
    // list.
    for (const AccountReference& a : r.references)
      if (a.file.starts_with("REF")) out.push_back(a.file + "/" + a.program + ":" + std::to_string(a.where.line));
    return out;
  }

  ScriptedPrompt prompt;
  std::unique_ptr<modGeneral> general;
  analysis::Vocabulary vocabulary;
  static std::unique_ptr<ServerStore> store_;
};
std::unique_ptr<ServerStore> Navigation::store_;

TEST_F(Navigation, FilesHoldingAProgramTheOwnFileFirst) {
  for (const Kind& k : kKinds) {
    DatabaseSession* s = Session(k);
    ASSERT_NE(s, nullptr) << k.type;
    std::vector<std::string> files;
    ASSERT_TRUE(FilesHoldingProgram(*s, "REF.SUB", "REFA", &files)) << k.type;
    EXPECT_EQ(files, std::vector<std::string>{"REFB"}) << k.type;
    ASSERT_TRUE(FilesHoldingProgram(*s, "REF.SUB", "REFB", &files));
    EXPECT_EQ(files, std::vector<std::string>{"REFB"});
    ASSERT_TRUE(s->WriteProgram("REFA", "TWIN", "      END\r\n", false));
    ASSERT_TRUE(s->WriteProgram("REFB", "TWIN", "      END\r\n", false));
    ASSERT_TRUE(FilesHoldingProgram(*s, "TWIN", "BP", &files));
    EXPECT_EQ(files, (std::vector<std::string>{"REFA", "REFB"})) << k.type;
    // An unknown program is a successful lookup with an empty list, not a failure.
    ASSERT_TRUE(FilesHoldingProgram(*s, "NO.SUCH.PROGRAM", "BP", &files));
    EXPECT_TRUE(files.empty());
    // The streamed text is evaluated only when the check fails, and then messages is not empty, so
    // indexing [0] is in range.
    EXPECT_TRUE(prompt.messages.empty()) << prompt.messages[0].text;
  }
}

TEST_F(Navigation, ReferencesInEveryProgramOfTheAccount) {
  for (const Kind& k : kKinds) {
    DatabaseSession* s = Session(k);
    ASSERT_NE(s, nullptr) << k.type;
    int steps = 0, last_total = -1;
    // Returning true lets the search go on.
    AccountSearch r = FindReferencesInAccount(*s, vocabulary, kSub, {AnalysisKind(s->kind())},
                                              [&](int done, int total, const std::string&, const std::string&) {
                                                EXPECT_LE(done, total > 0 ? total : done);
                                                ++steps;
                                                last_total = total;
                                                return true;
                                              });
    EXPECT_FALSE(r.cancelled);
    EXPECT_FALSE(r.failed);
    EXPECT_EQ(Places(r), (std::vector<std::string>{"REFA/MAIN:0", "REFA/MAIN:1", "REFB/OTHER:1", "REFB/REF.SUB:0"}))
        << k.type;
    // The demo's four programs and this test's three at least, every one of them searched.
    EXPECT_GE(r.programs, 7);
    EXPECT_EQ(r.searched, r.programs);
    EXPECT_EQ(last_total, r.programs);
    // The callback fires more often than there are programs, so some calls arrive before or apart
    // from the per-program steps.
    EXPECT_GT(steps, r.programs);
    const AccountReference& first = r.references[static_cast<size_t>(
        std::find_if(r.references.begin(), r.references.end(), [](const auto& a) { return a.file == "REFA"; }) -
        r.references.begin())];
    EXPECT_EQ(first.text, "      CALL REF.SUB(A)");
    EXPECT_EQ(first.where, (analysis::Span{0, 11, 7}));

    // An open window's text is searched in place of the stored program.
    r = FindReferencesInAccount(
        *s, vocabulary, kSub, {}, [](int, int, const std::string&, const std::string&) { return true; },
        [](const std::string& file, const std::string& program) -> std::optional<std::string> {
          if (file == "REFA" && program == "MAIN") return std::string("X = 1\r\nCALL REF.SUB\r\n");
          return std::nullopt;
        });
    EXPECT_EQ(Places(r), (std::vector<std::string>{"REFA/MAIN:1", "REFB/OTHER:1", "REFB/REF.SUB:0"}));
    EXPECT_TRUE(prompt.messages.empty()) << prompt.messages[0].text;
  }
}

TEST_F(Navigation, AStoppedSearchKeepsWhatItFound) {
  DatabaseSession* s = Session(kKinds[0]);
  ASSERT_NE(s, nullptr);
  int read = 0;
  AccountSearch r = FindReferencesInAccount(*s, vocabulary, kSub, {},
                                            [&](int done, int total, const std::string&, const std::string&) {
                                              // A total of 0 is skipped, so only calls with a
                                              // known total can stop the search.
                                              if (total == 0) return true;
                                              read = done;
                                              // The callback answers false once done reaches 2, so
                                              // the search stops after two programs, and the
                                              // references found so far are kept.
                                              return done < 2;
                                            });
  EXPECT_TRUE(r.cancelled);
  EXPECT_EQ(r.searched, 2);
  EXPECT_EQ(read, 2);
  EXPECT_GT(r.programs, 2);

  // Stopped while the files are listed: nothing searched.
  r = FindReferencesInAccount(*s, vocabulary, kSub, {},
                              [](int, int, const std::string&, const std::string&) { return false; });
  EXPECT_TRUE(r.cancelled);
  EXPECT_EQ(r.searched, 0);
  EXPECT_TRUE(r.references.empty());
}

}  // namespace
}  // namespace penlow
