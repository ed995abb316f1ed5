// The Quen request front against a real devserver: every verb, locks between sessions, select
// lists in blocks, the index cursor, TCL output layouts and malformed requests.
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "quen/protocol/quen_protocol.h"
#include "devserver/testing/devserver_fixture.h"
#include "quen_client.h"

namespace {

namespace fs = std::filesystem;
using devserver::testing::DevServer;
using devserver::testing::QuenClient;

// A one-character string holding the attribute mark, so it can be joined with + to build requests
// and expected replies.
const std::string AM(1, quen::kAM);

// Builds a request from its verb and arguments.
std::string req(std::string verb, std::initializer_list<std::string> args = {}) {
  // Each argument gets an AM in front: req("R", {"1", "C1002", "0"}) gives R AM 1 AM C1002 AM 0.
  // With no arguments the verb alone is sent.
  for (const auto& a : args) verb += AM + a;
  return verb;
}

// A success reply is "0000 " and then the payload, which is why later code strips five characters
// with substr(5) to get a handle or an id. ok() alone is just that five-character prefix.
std::string ok(std::string payload = {}) { return "0000 " + payload; }
// Built by the library's own formatter, so expected failures follow whatever layout the protocol
// uses for status s.
std::string status(int s) { return quen::make_reply(s); }

// The two parts of an "E" reply: the command's captured output and its message numbers.
struct E {
  std::string captured;
  std::string messages;
};
// The "E" payload: length, AM, captured, AM, length, AM, messages.
bool parse_e(std::string_view reply, E& out) {
  // The reply is split into its status and its payload. Any parse failure or nonzero status makes
  // the whole call false, so callers' ASSERT_TRUE catches error replies.
  int32_t st = 0;
  std::string_view p;
  if (!quen::parse_reply(reply, st, p) || st != 0) return false;
  // Reads "n AM text" and then skips the AM after the text. Take the payload 3 AM abc AM 3 AM 417:
  // the first part finds m=1 and n=3, takes "abc" and drops 6 characters; the second part takes
  // "417".
  auto part = [&](std::string& to) {
    size_t m = p.find(quen::kAM);
    int32_t n = 0;
    // A length that would run past the payload fails the parse instead of taking a short
    // substring.
    if (m == std::string_view::npos || !quen::parse_number(p.substr(0, m), n) || m + 1 + n > p.size()) return false;
    to = std::string(p.substr(m + 1, static_cast<size_t>(n)));
    // The last part has no AM after it, so the skip is clamped to what remains. In 3 AM 417,
    // 1+2+3=6 is clamped to 5.
    p.remove_prefix(std::min(p.size(), m + 2 + static_cast<size_t>(n)));
    return true;
  };
  // The && order reads captured first, and messages are read only if captured parsed.
  return part(out.captured) && part(out.messages);
}

// The n-th blank/AM separated word (1-based), as the library reads TCL output.
std::string word(std::string text, size_t n) {
  // Blanks become AMs so that both count as separators. Separators next to each other give empty
  // words: word("a  b", 2) is "".
  for (char& c : text)
    if (c == ' ') c = quen::kAM;
  // Each step moves start to just past the next separator. If there are fewer than n-1 separators,
  // the result is "".
  size_t start = 0;
  for (size_t i = 1; i < n; ++i) {
    start = text.find(quen::kAM, start);
    if (start == std::string::npos) return {};
    ++start;
  }
  // When no separator follows, find gives npos and the length goes past the end, so substr takes
  // the rest: word("1 x 10", 3) is "10".
  return text.substr(start, text.find(quen::kAM, start) - start);
}

// All tests of this fixture share one server started once, so items and files that one test leaves
// behind are seen by the tests after it.
class QuenFront : public ::testing::Test {
 protected:
  // A failed start is not reported here; SetUp reports it in every test through why().
  static void SetUpTestSuite() { server_ = new DevServer(); }
  static void TearDownTestSuite() {
    // A stop result other than 0 fails the suite and prints the server's log.
    EXPECT_EQ(server_->stop(), 0) << server_->log();
    delete server_;
  }
  void SetUp() override { ASSERT_TRUE(server_->running()) << server_->why(); }

  // Each call opens a new TCP connection that is logged in to DEMO.QUEN. EXPECT is used, not
  // ASSERT, because gtest's ASSERT macros can only be used in functions returning void.
  std::unique_ptr<QuenClient> session() {
    auto c = std::make_unique<QuenClient>(server_->quen_port());
    EXPECT_TRUE(c->connected());
    // A successful login answers ok with the account name.
    EXPECT_EQ(c->login(server_->user(), server_->password(), "DEMO.QUEN"), ok("DEMO.QUEN"));
    return c;
  }
  static DevServer* server_;
};
DevServer* QuenFront::server_ = nullptr;

// The rows run in order on one session, and many depend on earlier ones: T1 is written, changed
// and then deleted, and file handle 2 is closed before SCRATCH is opened.
TEST_F(QuenFront, EveryVerbAnswersAsTheTableSays) {
  auto c = session();
  struct Row {
    std::string request;
    std::string reply;  // exact reply, or a prefix when prefix is set
    bool prefix = false;
  };
  // The handles in the expected replies count up per session: CUSTOMERS opens as 1 and DICT
  // CUSTOMERS as 2. After "C 2" closes handle 2, SCRATCH opens as 2 again, so a freed handle is
  // given out again. After the second "D", T1 is gone, which gives kItemMissing.
  const std::vector<Row> rows = {
      {req("O", {"CUSTOMERS"}), ok("1")},
      {req("O", {"DICT CUSTOMERS"}), ok("2")},
      {req("O", {"NOSUCH"}), status(quen::kFileMissing)},
      {req("R", {"1", "C1002", "0"}),
       ok("Tomas Vilar" + AM + "Porto" + AM + "87.50" + AM + "+351 22 000 0002\xfd+351 91 000 0002")},
      {req("R", {"1", "C1002", "2"}), ok("Porto")},
      {req("R", {"1", "C1002", "5"}), status(quen::kEndOfItem)},
      {req("R", {"1", "NOPE", "0"}), status(quen::kItemMissing)},
      {req("R", {"2", "CITY", "2"}), ok("2")},
      {req("R", {"2", "CITY"}), ok("A" + AM + "2" + AM + "CITY")},  // no attribute: the whole item
      {req("R", {"2"}), status(quen::kBadParameters)},
      {req("r", {"1", "C1003", "1"}), ok("Mei Okafor")},
      {req("W", {"1", "T1", "a" + AM + "b"}), ok()},
      {req("w", {"1", "T1", "a" + AM + "b" + AM + "c"}), ok()},
      {req("V", {"1", "T1", "2", "B"}), ok()},
      {req("v", {"1", "T1", "4", "D"}), ok()},
      {req("R", {"1", "T1", "0"}), ok("a" + AM + "B" + AM + "c" + AM + "D")},
      {req("V", {"1", "T1", "0", "x"}), status(quen::kBadAttribute)},
      {req("U", {"1", "T1"}), ok()},
      {req("D", {"1", "T1"}), ok()},
      {req("D", {"1", "T1"}), status(quen::kItemMissing)},
      {req("F", {"1"}), ok()},
      {req("f", {"1"}), ok()},
      {req("A"), ok()},
      {req("Z", {"2"}), ok("DEMO.QUEN")},
      {req("Z", {"1"}), ok(server_->user())},
      {req("Z", {"99"}), status(quen::kBadParameters)},
      {req("1", {"D4/", "0"}), ok("12/31/1967")},
      {req("2", {"D4/", "01/01/1968"}), ok("1")},
      {req("1", {"NOT A CODE", "1"}), status(quen::kBadConversion)},
      {req("I", {"CUSTOMERS", "A2"}), ok("1")},
      {req("I", {"CUSTOMERS", "A3"}), status(quen::kNoIndex)},
      {req("K", {"R", "1", "Porto", "", "0"}), ok("Porto" + AM + "1" + AM + "C1002")},
      {req("K", {"X", "1", "Leeds", "", "0"}), ok("Leeds" + AM + "1" + AM + "C1001")},
      {req("S", {"1"}), ok("1")},
      {req("N", {"1"}), ok("C1001")},
      {req("n", {"1"}), status(quen::kEndOfList) + "C1002" + AM + "C1003" + AM + "C1004" + AM + "C1005"},
      {req("N", {"1"}), status(quen::kEndOfList)},
      {req("c", {"1"}), ok()},
      {req("c", {"1"}), status(quen::kBadParameters)},
      {req("E", {"SET-NUM-FORMAT //,"}), ok("0" + AM + AM + "0" + AM)},
      {req("L", {"DEMO,BP, UPCASE"}), ok("1")},
      {req("L", {"DEMO,BP, HELLO"}), status(quen::kMainProgram)},
      {req("L", {"NO.SUCH.RULE"}), status(quen::kItemMissing)},
      {req("M", {"1", "2", "2", "ab", "0", ""}), ok("2" + AM + "AB" + AM + "1" + AM + "2")},
      {req("C", {"2"}), ok()},
      {req("C", {"2"}), status(quen::kFileMissing)},
      {req("E", {"CREATE-FILE DATA SCRATCH 1"}),
       ok("39" + AM + "[417] File \"SCRATCH\" created, modulo 1." + AM + "3" + AM + "417")},
      {req("O", {"SCRATCH"}), ok("2")},
      {req("W", {"2", "X1", "x"}), ok()},
      {req("d", {"2"}), ok()},
      {req("R", {"2", "X1", "0"}), status(quen::kItemMissing)},
  };
  // Collects the verbs the rows used, to check the coverage below.
  std::set<char> seen;
  for (const auto& r : rows) {
    std::string got = c->call(r.request);
    // Rows with prefix set are checked only on the start of the reply.
    if (r.prefix)
      EXPECT_TRUE(got.starts_with(r.reply)) << r.request << " -> " << got;
    else
      EXPECT_EQ(got, r.reply) << r.request;
    // The verb is the request's first character, because req puts it first.
    seen.insert(r.request[0]);
  }
  // Every verb in the library's verb table must have at least one row, so a new verb without a row
  // fails here.
  for (const auto& v : quen::verbs()) EXPECT_TRUE(seen.count(v.verb) != 0) << "no row for verb " << v.verb;
}

// Both sessions open CUSTOMERS and each gets handle 1, so handles belong to their session while
// locks are shared through the server.
TEST_F(QuenFront, LocksAreSharedWithOtherSessions) {
  auto a = session();
  auto b = session();
  ASSERT_EQ(a->call(req("O", {"CUSTOMERS"})), ok("1"));
  ASSERT_EQ(b->call(req("O", {"CUSTOMERS"})), ok("1"));
  // Only the five-character status prefix is compared, so the item's contents do not matter here;
  // what counts is that "r" took the lock.
  EXPECT_EQ(a->call(req("r", {"1", "C1004", "0"})).substr(0, 5), ok());
  // While a holds the lock, b is refused both a locking read and a write. The plain "R" below
  // still passes.
  EXPECT_EQ(b->call(req("r", {"1", "C1004", "0"})), status(quen::kLocked));
  EXPECT_EQ(b->call(req("W", {"1", "C1004", "x"})), status(quen::kLocked));
  EXPECT_EQ(b->call(req("R", {"1", "C1004", "1"})), ok("Jon Halloran"));  // reads without a lock pass
  // "w" keeps the lock, "W" lets it go.
  EXPECT_EQ(a->call(req("w", {"1", "C1004", "Jon Halloran" + AM + "Cork" + AM + "432.10" + AM + "021 490 0004"})),
            ok());
  // After "w" the lock is still a's.
  EXPECT_EQ(b->call(req("r", {"1", "C1004", "0"})), status(quen::kLocked));
  EXPECT_EQ(a->call(req("U", {"1", "C1004"})), ok());
  EXPECT_EQ(b->call(req("r", {"1", "C1004", "1"})), ok("Jon Halloran"));
  // Now b holds the lock from its "r" just above, so a is refused.
  EXPECT_EQ(a->call(req("r", {"1", "C1004", "0"})), status(quen::kLocked));
  // b lets its lock go before the file-lock part starts.
  EXPECT_EQ(b->call(req("A")), ok());
  // A file lock keeps the other session from writing any item.
  EXPECT_EQ(a->call(req("F", {"1"})), ok());
  // While a holds the file lock, b can take neither the file lock nor write a new item.
  EXPECT_EQ(b->call(req("F", {"1"})), status(quen::kLocked));
  EXPECT_EQ(b->call(req("W", {"1", "NEW1", "x"})), status(quen::kLocked));
  EXPECT_EQ(a->call(req("f", {"1"})), ok());
  // After "f" the write passes. NEW1 is deleted again so that CUSTOMERS keeps the five items that
  // the index and count tests expect.
  EXPECT_EQ(b->call(req("W", {"1", "NEW1", "x"})), ok());
  EXPECT_EQ(b->call(req("D", {"1", "NEW1"})), ok());
  // A session that goes away lets its locks go with it.
  EXPECT_EQ(a->call(req("r", {"1", "C1005", "1"})), ok("Rita Svensson"));
  // Destroying the client closes its socket. The server releases a's locks on its own time, so b
  // polls below.
  a.reset();
  std::string got;
  // Up to 200 tries, 10 ms apart, which is about two seconds. Each try is a locked read by b that
  // gets kLocked until a's lock is gone. got keeps the last reply for the check that follows.
  for (int i = 0; i < 200 && (got = b->call(req("r", {"1", "C1005", "1"}))) != ok("Rita Svensson"); ++i) usleep(10000);
  EXPECT_EQ(got, ok("Rita Svensson"));
  // Releases b's lock on C1005 so that later tests find it free.
  EXPECT_EQ(b->call(req("A")), ok());
}

// 70 items in a file of modulo 7 make a list too long for one block.
TEST_F(QuenFront, ListsComeInBlocksAndTheLastBlockCarriesEndOfList) {
  auto c = session();
  E e;
  ASSERT_TRUE(parse_e(c->call(req("E", {"CREATE-FILE DATA MANY 7"})), e));
  EXPECT_EQ(e.messages, "417");
  // substr(5) strips "0000 " and leaves the file handle.
  std::string h = c->call(req("O", {"MANY"})).substr(5);
  std::vector<std::string> want;
  for (int i = 0; i < 70; ++i) {
    char id[8];
    // Zero-padded ids, K000 to K069, so that string order and number order agree. The expected
    // list assumes the ids come back in that order.
    std::snprintf(id, sizeof id, "K%03d", i);
    want.push_back(id);
    ASSERT_EQ(c->call(req("W", {h, id, "v"})), ok());
  }
  std::string lh = c->call(req("S", {h})).substr(5);
  // 70 ids come as exactly two blocks. The first has status 0, and the second carries kEndOfList
  // together with the rest of the ids. Joining them with an AM must give all 70 in order.
  std::string first = c->call(req("n", {lh}));
  std::string second = c->call(req("n", {lh}));
  ASSERT_TRUE(first.starts_with(ok()));
  ASSERT_TRUE(second.starts_with(status(quen::kEndOfList)));
  std::string all = first.substr(5) + AM + second.substr(5);
  std::string expect;
  for (size_t i = 0; i < want.size(); ++i) expect += (i ? AM : "") + want[i];
  EXPECT_EQ(all, expect);
  // Once the list is exhausted, further "n" calls keep answering kEndOfList.
  EXPECT_EQ(c->call(req("n", {lh})), status(quen::kEndOfList));
  // A TCL select gives its list to "S" with -1; the count is the third word of the output.
  ASSERT_TRUE(parse_e(c->call(req("E", {"SELECT MANY WITH A0 = K06]"})), e));
  EXPECT_EQ(word(e.captured, 3), "10");
  EXPECT_EQ(e.messages, "404");
  // "-1" takes the list made by the last TCL SELECT, which starts at K060.
  std::string l2 = c->call(req("S", {"-1"})).substr(5);
  EXPECT_EQ(c->call(req("N", {l2})), ok("K060"));
  // With no answer the file stays and the reply is 419. With "Y" as the answer it is deleted
  // (418), after which opening it gives kFileMissing.
  ASSERT_TRUE(parse_e(c->call(req("E", {"DELETE-FILE MANY"})), e));  // asks first; no answer keeps it
  EXPECT_EQ(e.messages, "419");
  ASSERT_TRUE(parse_e(c->call(req("E", {"DELETE-FILE MANY", "Y"})), e));
  EXPECT_EQ(e.messages, "418");
  EXPECT_EQ(c->call(req("O", {"MANY"})), status(quen::kFileMissing));
}

// The A2 index of CUSTOMERS orders the items by city, as in order below.
TEST_F(QuenFront, IndexCursorWalksBothWaysAndSays22AtTheEnds) {
  auto c = session();
  ASSERT_EQ(c->call(req("I", {"CUSTOMERS", "A2"})), ok("1"));
  const std::vector<std::pair<std::string, std::string>> order = {
      {"Cork", "C1004"}, {"Lagos", "C1003"}, {"Leeds", "C1001"}, {"Porto", "C1002"}, {"Uppsala", "C1005"}};
  // A cursor reply is the key, an AM, "1", an AM and the item id.
  auto at = [&](const std::pair<std::string, std::string>& e) { return ok(e.first + AM + "1" + AM + e.second); };
  std::string key, id;
  for (const auto& e : order) {
    // "N" steps past the given key and id. Starting from an empty key and id gives the first
    // entry, and each reply's key and id feed the next call.
    std::string got = c->call(req("K", {"N", "1", key, id, "1"}));
    ASSERT_EQ(got, at(e));
    key = e.first;
    id = e.second;
  }
  // Stepping past the last entry answers kNoIndexId.
  EXPECT_EQ(c->call(req("K", {"N", "1", key, id, "1"})), status(quen::kNoIndexId));
  // Walks back from the last entry: "P" from order[i] must give order[i-1], down to Lagos from
  // Leeds.
  for (size_t i = order.size() - 1; i > 0; --i) {
    ASSERT_EQ(c->call(req("K", {"P", "1", order[i].first, order[i].second, "1"})), at(order[i - 1]));
  }
  // Stepping before the first entry also answers kNoIndexId.
  EXPECT_EQ(c->call(req("K", {"P", "1", "Cork", "C1004", "1"})), status(quen::kNoIndexId));
  // With an empty key, "C" gives the first entry and "L" gives the last.
  EXPECT_EQ(c->call(req("K", {"C", "1", "", "", "0"})), at(order.front()));
  EXPECT_EQ(c->call(req("K", {"L", "1", "", "", "0"})), at(order.back()));
  // The first key at or after "Le": Lagos sorts before it ('a' < 'e'), so the answer is Leeds.
  EXPECT_EQ(c->call(req("K", {"C", "1", "Le", "", "0"})), at(order[2]));  // at or after the key
  // Of Lagos and Leeds, the last key beginning with "L" is Leeds.
  EXPECT_EQ(c->call(req("K", {"L", "1", "L", "", "0"})), at(order[2]));   // the last key that starts so
  // No key is at or after "Zz". "R" needs an exact key, and Paris is absent. "Q" is not a mode.
  // Index handle 7 was never opened.
  EXPECT_EQ(c->call(req("K", {"C", "1", "Zz", "", "0"})), status(quen::kNoIndexId));
  EXPECT_EQ(c->call(req("K", {"R", "1", "Paris", "", "0"})), status(quen::kNoIndexId));
  EXPECT_EQ(c->call(req("K", {"Q", "1", "", "", "0"})), status(quen::kBadParameters));
  EXPECT_EQ(c->call(req("K", {"N", "7", "", "", "0"})), status(quen::kNoIndex));
}

TEST_F(QuenFront, TclCommandsPutTheirValuesWhereTheLibraryReadsThem) {
  auto c = session();
  E e;
  ASSERT_TRUE(parse_e(c->call(req("E", {"COUNT MD"})), e));
  EXPECT_EQ(e.messages, "407");
  // The second captured word is the count. std::stoi throws on text that is not a number, which
  // fails the test.
  int md = std::stoi(word(e.captured, 2));
  EXPECT_GE(md, 4);
  ASSERT_TRUE(parse_e(c->call(req("E", {"ESTIMATE-COUNT CUSTOMERS"})), e));
  // ESTIMATE-COUNT captures the bare number, with no other words.
  EXPECT_EQ(e.captured, "5");
  // The trailing ] matches Leeds and Lagos, giving 2.
  ASSERT_TRUE(parse_e(c->call(req("E", {"COUNT CUSTOMERS WITH CITY = L]"})), e));
  EXPECT_EQ(word(e.captured, 2), "2");
  ASSERT_TRUE(parse_e(c->call(req("E", {"SELECT MD = '[BP]'"})), e));
  EXPECT_EQ(word(e.captured, 3), "1");
  // The inner call turns the last TCL select into a list handle, and "N" reads its first id.
  EXPECT_EQ(c->call(req("N", {c->call(req("S", {"-1"})).substr(5)})), ok("BP"));
  ASSERT_TRUE(parse_e(c->call(req("E", {"SELECT MD WITH A1 = D"})), e));
  // Selecting with A1 = D must give the same number that COUNT MD gave above.
  EXPECT_EQ(word(e.captured, 3), std::to_string(md));
  ASSERT_TRUE(parse_e(c->call(req("E", {"DATE"})), e));
  // The sixth captured word is parsed as an integer and must be above 20000.
  EXPECT_GT(std::stoi(word(e.captured, 6)), 20000);
  ASSERT_TRUE(parse_e(c->call(req("E", {"TIME"})), e));
  // TIME's captured output is exactly 20 characters.
  EXPECT_EQ(e.captured.size(), 20u) << e.captured;
  // COMPILE, and then CATALOG of an existing and of a missing program, are told apart only by
  // their message numbers.
  ASSERT_TRUE(parse_e(c->call(req("E", {"COMPILE DEMO,BP, FIBONACCI (o"})), e));
  EXPECT_EQ(e.messages, "241");
  ASSERT_TRUE(parse_e(c->call(req("E", {"CATALOG DEMO,BP, FIBONACCI"})), e));
  EXPECT_EQ(e.messages, "244");
  ASSERT_TRUE(parse_e(c->call(req("E", {"CATALOG DEMO,BP, NOPE"})), e));
  EXPECT_EQ(e.messages, "245");
  // BASIC with a syntax error: the listing names the line.
  std::string h = c->call(req("O", {"BP"})).substr(5);
  ASSERT_EQ(c->call(req("W", {h, "BROKEN", "PRINT \"x\"" + AM + "NEXT I" + AM + "END"})), ok());
  ASSERT_TRUE(parse_e(c->call(req("E", {"BASIC BP BROKEN (o"})), e));
  EXPECT_EQ(e.messages, "242");
  EXPECT_NE(e.captured.find("*** Error line"), std::string::npos) << e.captured;
  ASSERT_TRUE(parse_e(c->call(req("E", {"BASIC BP HELLO"})), e));
  EXPECT_EQ(e.messages, "241");
  // Deleted again so that BP is left as other tests expect.
  EXPECT_EQ(c->call(req("D", {h, "BROKEN"})), ok());
  // Files and indexes.
  ASSERT_TRUE(parse_e(c->call(req("E", {"CREATE-FILE DICT NEWF 3 (s"})), e));
  EXPECT_EQ(e.messages, "417");
  ASSERT_TRUE(parse_e(c->call(req("E", {"CREATE-FILE DATA NEWF 3"})), e));
  EXPECT_EQ(e.messages, "417") << "the data level joins the dictionary";
  ASSERT_TRUE(parse_e(c->call(req("E", {"CREATE-FILE DATA NEWF 3"})), e));
  EXPECT_EQ(e.messages, "413");
  ASSERT_TRUE(parse_e(c->call(req("E", {"CREATE-INDEX NEWF A1 (s"})), e));
  EXPECT_EQ(e.messages, "172");
  // Creating the same index again with (s puts 171 in captured rather than in messages. With (so
  // it reports 172 again.
  ASSERT_TRUE(parse_e(c->call(req("E", {"CREATE-INDEX NEWF A1 (s"})), e));
  EXPECT_EQ(e.captured, "171");
  ASSERT_TRUE(parse_e(c->call(req("E", {"CREATE-INDEX NEWF A1 (so"})), e));
  EXPECT_EQ(e.messages, "172");
  ASSERT_TRUE(parse_e(c->call(req("E", {"DELETE-INDEX NEWF A1"})), e));
  EXPECT_EQ(e.messages, "173");
  // With (u the file is deleted with no answer argument, which gives 418 directly.
  ASSERT_TRUE(parse_e(c->call(req("E", {"DELETE-FILE NEWF (u"})), e));
  EXPECT_EQ(e.messages, "418");
  // The three commands of an account update, separated by attribute marks.
  ASSERT_TRUE(
      parse_e(c->call(req("E", {"LOGTO DM", "UPDATE-MD DEMO.QUEN (n", "LOGTO DSN=PENLOW.QUEN;ACCOUNT=DEMO.QUEN"})), e));
  EXPECT_EQ(e.messages, "430" + AM + "420" + AM + "430");
  // From DEMO.QUEN, UPDATE-MD gives 3, the same as the unknown FROBNICATE below.
  ASSERT_TRUE(parse_e(c->call(req("E", {"UPDATE-MD DEMO.QUEN (n"})), e));  // only from DM
  EXPECT_EQ(e.messages, "3");
  // After CASE (n the lower-case "l]" matches nothing. After CASE (f it matches both L cities.
  ASSERT_TRUE(parse_e(c->call(req("E", {"CASE (n"})), e));
  ASSERT_TRUE(parse_e(c->call(req("E", {"COUNT CUSTOMERS WITH CITY = l]"})), e));
  EXPECT_EQ(word(e.captured, 2), "0");
  ASSERT_TRUE(parse_e(c->call(req("E", {"CASE (f"})), e));
  ASSERT_TRUE(parse_e(c->call(req("E", {"COUNT CUSTOMERS WITH CITY = l]"})), e));
  EXPECT_EQ(word(e.captured, 2), "2");
  ASSERT_TRUE(parse_e(c->call(req("E", {"FROBNICATE"})), e));
  EXPECT_EQ(e.messages, "3");
}

// "CREATE-FILE DICT" makes the dictionary level alone; "DATA" later adds the data level under the
// same dictionary ("F,F" being F's own data section, as the class library names it).
TEST_F(QuenFront, CreateFileDictMakesOnlyTheDictionary) {
  auto c = session();
  // On disk the dictionary level is D_ONLYDICT and the data level is ONLYDICT, under the account's
  // directory.
  const std::string account = server_->root() + "/accounts/DEMO.QUEN";
  E e;
  ASSERT_TRUE(parse_e(c->call(req("E", {"CREATE-FILE DICT ONLYDICT 3 ("})), e));
  EXPECT_EQ(e.messages, "417") << e.captured;
  EXPECT_TRUE(fs::exists(account + "/D_ONLYDICT"));
  EXPECT_FALSE(fs::exists(account + "/ONLYDICT")) << "no data level";
  // With only a dictionary, the plain name does not open, but "DICT ONLYDICT" does.
  EXPECT_EQ(c->call(req("O", {"ONLYDICT"})), status(quen::kFileMissing));
  std::string d = c->call(req("O", {"DICT ONLYDICT"}));
  ASSERT_TRUE(d.starts_with("0000 ")) << d;
  d = d.substr(5);
  // NAME is written now so that the check at the end can show the dictionary survived adding the
  // data level.
  EXPECT_EQ(c->call(req("W", {d, "NAME", "A" + AM + "1"})), ok());
  ASSERT_TRUE(parse_e(c->call(req("E", {"CREATE-FILE DICT ONLYDICT 3"})), e));
  EXPECT_EQ(e.messages, "413");
  ASSERT_TRUE(parse_e(c->call(req("E", {"COUNT ONLYDICT"})), e));
  // COUNT on a file with no data level reports 201.
  EXPECT_EQ(e.messages, "201") << "nothing to count without a data level";

  // The data level, added under the dictionary that is there.
  ASSERT_TRUE(parse_e(c->call(req("E", {"CREATE-FILE DATA ONLYDICT,ONLYDICT 3 ("})), e));
  EXPECT_EQ(e.messages, "417") << e.captured;
  // Naming the data section as "ONLYDICT,ONLYDICT" creates no directory of that name.
  EXPECT_FALSE(fs::exists(account + "/ONLYDICT,ONLYDICT"));
  // Both the plain name and the comma name must now open, and both must take a write.
  for (const char* name : {"ONLYDICT", "ONLYDICT,ONLYDICT"}) {
    std::string h = c->call(req("O", {name}));
    ASSERT_TRUE(h.starts_with("0000 ")) << name << ": " << h;
    EXPECT_EQ(c->call(req("W", {h.substr(5), "ITEM", name})), ok());
  }
  std::string d2 = c->call(req("O", {"DICT ONLYDICT"})).substr(5);
  // The dictionary item written before the data level was added is still there.
  EXPECT_EQ(c->call(req("R", {d2, "NAME", "0"})), ok("A" + AM + "1")) << "the dictionary was kept";
  ASSERT_TRUE(parse_e(c->call(req("E", {"CREATE-FILE DATA ONLYDICT 3"})), e));
  EXPECT_EQ(e.messages, "413");

  // A dictionary alone is deleted like any file.
  ASSERT_TRUE(parse_e(c->call(req("E", {"CREATE-FILE DICT GONE 1"})), e));
  // A dictionary with no data level is deleted by the same DELETE-FILE (u, which removes D_GONE.
  ASSERT_TRUE(parse_e(c->call(req("E", {"DELETE-FILE GONE (u"})), e));
  EXPECT_EQ(e.messages, "418") << e.captured;
  EXPECT_FALSE(fs::exists(account + "/D_GONE"));
  EXPECT_EQ(c->call(req("O", {"DICT GONE"})), status(quen::kFileMissing));
  ASSERT_TRUE(parse_e(c->call(req("E", {"DELETE-FILE ONLYDICT (u"})), e));
  EXPECT_EQ(e.messages, "418") << e.captured;
  // Deleting must not log that the name is not a file of the account.
  EXPECT_EQ(server_->log().find("which is not a file of the account"), std::string::npos) << server_->log();
}

// Every row runs on one session, so each refusal must leave the connection usable for the next
// row.
TEST_F(QuenFront, BadRequestsAnswerAStatusAndTheServerGoesOn) {
  auto c = session();
  const std::vector<std::pair<std::string, int>> rows = {
      {"", quen::kInvalidCall},
      {"Q", quen::kInvalidCall},
      {"\xfe", quen::kInvalidCall},
      {"O", quen::kBadParameters},
      {"Ox", quen::kBadParameters},
      {req("R", {"1"}), quen::kBadParameters},  // the attribute alone may be left out
      {req("R", {"one", "C1001", "0"}), quen::kBadParameters},
      {req("R", {"1", "C1001", "0", "extra"}), quen::kBadParameters},
      {req("R", {"99999999999", "C1001", "0"}), quen::kBadParameters},
      {req("R", {"1", "C1001", "x"}), quen::kBadAttribute},
      {req("C", {"-5"}), quen::kFileMissing},
      {"A" + AM, quen::kBadParameters},
      {req("K", {"NN", "1", "", "", "0"}), quen::kBadParameters},
      {req("K", {"N", "1", "", "", "z"}), quen::kBadParameters},
      {req("n", {"abc"}), quen::kBadParameters},
      {req("M", {"1", "1", "5", "ab"}), quen::kBadParameters},
      {req("M", {"x", "0"}), quen::kBadParameters},
      {req("Z", {""}), quen::kBadParameters},
  };
  // Each malformed request must get exactly its status, with no payload after it.
  for (const auto& [r, s] : rows) EXPECT_EQ(c->call(r), status(s)) << r;
  // A frame over the limit is read past and refused; the connection stays in step.
  std::string big(5, '\0');
  // One byte over the frame limit. The four header bytes are the length, most significant byte
  // first.
  uint32_t n = quen::kMaxFrame + 1;
  big[0] = static_cast<char>(n >> 24);
  big[1] = static_cast<char>(n >> 16);
  big[2] = static_cast<char>(n >> 8);
  big[3] = static_cast<char>(n);
  big.resize(4);
  ASSERT_TRUE(c->send_raw(big));
  // The body goes in 1 MiB chunks so the test never holds the whole frame. The server must read
  // past all of it.
  std::string chunk(1 << 20, 'x');
  for (uint32_t left = n; left > 0;) {
    size_t k = std::min<size_t>(left, chunk.size());
    ASSERT_TRUE(c->send_raw(std::string_view(chunk).substr(0, k)));
    left -= static_cast<uint32_t>(k);
  }
  // The oversized frame gets one kBadParameters reply. The "Z" call after it proves the stream is
  // still aligned on frame boundaries.
  EXPECT_EQ(c->receive(), status(quen::kBadParameters));
  EXPECT_EQ(c->call(req("Z", {"2"})), ok("DEMO.QUEN"));
}

// Each refused login uses a fresh connection.
TEST_F(QuenFront, LoginsAreCheckedAgainstUsersAndAccounts) {
  const std::vector<std::array<std::string, 3>> refused = {
      {server_->user(), "wrong", "DEMO.QUEN"},
      {"nobody", server_->password(), "DEMO.QUEN"},
      {server_->user(), server_->password(), "NO.SUCH"},
      {server_->user(), server_->password(), "DEMO.ORVANE"},  // not a Quen account
  };
  for (const auto& r : refused) {
    QuenClient c(server_->quen_port());
    std::string got = c.login(r[0], r[1], r[2]);
    // Wrong password, unknown user, missing account and wrong account kind all get the same reply,
    // so the reply does not say which check failed.
    EXPECT_EQ(got, quen::make_reply(quen::kLoginRefused, "Login refused")) << r[2];
    // Until a login succeeds, every frame is taken as another login and refused.
    EXPECT_EQ(c.call(req("Z", {"2"})), quen::make_reply(quen::kLoginRefused, "Login refused"));
  }
  QuenClient c(server_->quen_port());
  EXPECT_EQ(c.call("not a greeting"), quen::make_reply(quen::kLoginRefused, "Login refused"));
  // The password must never reach the log.
  EXPECT_EQ(server_->log().find(server_->password()), std::string::npos);
}

// The four-byte big-endian length: frame_header(40) gives the bytes 0, 0, 0, 40.
std::string frame_header(uint32_t n) {
  return {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8), static_cast<char>(n)};
}

// A frame's length is a claim: memory follows the bytes that arrive, and before login only a
// frame of login size is taken at all.
TEST(QuenFrontMemory, AFrameLengthAloneTakesNoMemory) {
  // A server of its own, so that its memory is measured with no other test's load.
  DevServer server;
  ASSERT_TRUE(server.running()) << server.why();
  // 64 MiB, or 67108864 bytes, the number the log line checked at the end must name.
  const uint32_t kClaim = 64u << 20;
  {
    QuenClient stranger(server.quen_port());
    stranger.set_receive_timeout(20);
    // A header and one byte sent before login: the connection must be closed at once.
    ASSERT_TRUE(stranger.send_raw(frame_header(kClaim) + "x"));
    EXPECT_TRUE(stranger.closed_by_server()) << "an opening frame of 64 MB is refused at once";
  }
  std::vector<std::unique_ptr<QuenClient>> clients;
  for (int i = 0; i < 4; ++i) {
    clients.push_back(std::make_unique<QuenClient>(server.quen_port()));
    ASSERT_EQ(clients.back()->login(server.user(), server.password(), "DEMO.QUEN"), ok("DEMO.QUEN"));
  }
  // The resident size in KiB, taken after the four logins so that their sessions are in the
  // baseline.
  const long before = server.memory_kib("VmRSS");
  ASSERT_GT(before, 0);
  for (auto& c : clients) {
    ASSERT_TRUE(c->send_raw(frame_header(kClaim) + "x"));
    // Waits until the server has read from that peer's port, so that memory is measured after the
    // claim was handled.
    ASSERT_TRUE(server.wait_until_read(server.quen_port(), c->local_port()));
  }
  const long grown = server.memory_kib("VmRSS") - before;
  // Under 32 MiB of growth, where allocating the four claimed frames up front would take 256 MiB.
  EXPECT_LT(grown, 32 * 1024) << "KiB for four claims of 64 MB with one byte each";
  clients.clear();
  std::string log = server.log();
  EXPECT_NE(log.find("opening frame of 67108864 bytes"), std::string::npos) << log;
}

// With at most two logged-in connections, the third is closed before it ever sends.
TEST(QuenFrontLimits, ConnectionsBeyondTheLimitAreClosedAndLogged) {
  DevServer::Options o;
  o.extra_args = {"--max-connections", "2"};
  DevServer server(o);
  ASSERT_TRUE(server.running()) << server.why();
  auto first = std::make_unique<QuenClient>(server.quen_port());
  QuenClient second(server.quen_port());
  ASSERT_EQ(first->login(server.user(), server.password(), "DEMO.QUEN"), ok("DEMO.QUEN"));
  ASSERT_EQ(second.login(server.user(), server.password(), "DEMO.QUEN"), ok("DEMO.QUEN"));
  QuenClient third(server.quen_port());
  third.set_receive_timeout(20);
  EXPECT_TRUE(third.closed_by_server());
  EXPECT_TRUE(server.wait_for_log("refused: 2 connections logged in")) << server.log();
  first.reset();
  // conn 1 is the first connection. Waiting for its close line makes sure its place is free before
  // the fourth logs in.
  ASSERT_TRUE(server.wait_for_log("quen conn 1: closed")) << server.log();
  QuenClient fourth(server.quen_port());
  EXPECT_EQ(fourth.login(server.user(), server.password(), "DEMO.QUEN"), ok("DEMO.QUEN")) << server.log();
  EXPECT_EQ(second.call(req("Z", {"2"})), ok("DEMO.QUEN")) << "the others go on";
}

// One idle timeout covers all three cases: silent before login, idle after login, and stopped in
// the middle of a frame.
TEST(QuenFrontLimits, SilentConnectionsAndHalfSentFramesAreClosedAndLogged) {
  DevServer::Options o;
  o.extra_args = {"--idle-timeout", "1"};
  DevServer server(o);
  ASSERT_TRUE(server.running()) << server.why();
  QuenClient silent(server.quen_port()), idle(server.quen_port()), half(server.quen_port());
  ASSERT_EQ(idle.login(server.user(), server.password(), "DEMO.QUEN"), ok("DEMO.QUEN"));
  ASSERT_EQ(half.login(server.user(), server.password(), "DEMO.QUEN"), ok("DEMO.QUEN"));
  // A 100-byte body with only 10 bytes sent: 4 header bytes plus 10 gives the "14 of 104" in the
  // log, since 104 is 100 plus 4.
  ASSERT_TRUE(half.send_raw(frame_header(100) + "0123456789"));
  for (QuenClient* c : {&silent, &idle, &half}) {
    c->set_receive_timeout(20);
    EXPECT_TRUE(c->closed_by_server());
  }
  EXPECT_TRUE(server.wait_for_log("nothing for 1 s before login; closing")) << server.log();
  EXPECT_TRUE(server.wait_for_log("no request for 1 s; closing")) << server.log();
  EXPECT_TRUE(server.wait_for_log("14 of 104 bytes of a frame, then nothing for 1 s; closing")) << server.log();
}

// A client may not go on guessing: the connection ends with the reply to the last failed login allowed.
TEST(QuenFrontLimits, TheLastFailedLoginAllowedEndsTheConnection) {
  DevServer server;
  ASSERT_TRUE(server.running()) << server.why();
  QuenClient guesser(server.quen_port());
  guesser.set_receive_timeout(20);
  // Three wrong passwords. Each one gets the usual refusal, and the connection closes after the
  // third.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(guesser.login(server.user(), "wrong" + std::to_string(i), "DEMO.QUEN"),
              quen::make_reply(quen::kLoginRefused, "Login refused"))
        << i;
  EXPECT_TRUE(guesser.closed_by_server());
  EXPECT_TRUE(server.wait_for_log("closing after the last failed login allowed")) << server.log();
}

// The login and each frame have deadlines of their own, which bytes that trickle in do not push.
TEST(QuenFrontLimits, LoginAndFrameDeadlinesCloseTricklingClients) {
  // Bytes are sent 300 ms apart. The deadlines count from the connect and from a frame's first
  // byte, so a steady trickle does not push them back.
  constexpr std::chrono::milliseconds kGap{300};
  DevServer::Options o;
  o.extra_args = {"--login-grace-time", "2", "--packet-timeout", "3"};
  DevServer server(o);
  ASSERT_TRUE(server.running()) << server.why();
  std::string opening;
  quen::append_frame(opening, quen::login_frame(server.user(), server.password(), "DEMO.QUEN"));
  QuenClient slow_login(server.quen_port());
  slow_login.set_receive_timeout(20);
  EXPECT_TRUE(devserver::testing::drip_until_closed(slow_login.fd(), opening + opening, kGap))
      << "an opening frame a byte at a time";
  EXPECT_TRUE(server.wait_for_log("not logged in within 2 s of connecting (")) << server.log();

  QuenClient trickle(server.quen_port());
  trickle.set_receive_timeout(20);
  ASSERT_EQ(trickle.login(server.user(), server.password(), "DEMO.QUEN"), ok("DEMO.QUEN"));
  // 44 bytes at 300 ms each would take over 13 s, well past the 3 s frame deadline.
  EXPECT_TRUE(devserver::testing::drip_until_closed(trickle.fd(), frame_header(40) + std::string(40, 'x'), kGap))
      << "a frame a byte at a time";
  EXPECT_TRUE(server.wait_for_log("bytes of a frame in the 3 s since its first byte; closing")) << server.log();
}

// Connections that never log in have a cap of their own and hold no session's place: with that
// cap filled, real logins still succeed.
TEST(QuenFrontLimits, ConnectionsThatNeverLogInCannotKeepARealLoginOut) {
  // The cap on connections waiting to log in (3) is above the session limit (2), so waiting
  // connections must not use up login places.
  DevServer::Options o;
  o.extra_args = {"--max-startups", "3", "--max-connections", "2"};
  DevServer server(o);
  ASSERT_TRUE(server.running()) << server.why();
  std::vector<std::unique_ptr<QuenClient>> idle;
  for (size_t i = 0; i < 5; ++i) {
    idle.push_back(std::make_unique<QuenClient>(server.quen_port()));
    // The count argument waits for the (i+1)-th "accepted" line, so each connection is in before
    // the next one. That makes idle.front() the longest waiting.
    ASSERT_TRUE(server.wait_for_log("): accepted", i + 1));
  }
  QuenClient first(server.quen_port()), second(server.quen_port());
  EXPECT_EQ(first.login(server.user(), server.password(), "DEMO.QUEN"), ok("DEMO.QUEN")) << server.log();
  EXPECT_EQ(second.login(server.user(), server.password(), "DEMO.QUEN"), ok("DEMO.QUEN")) << server.log();
  idle.front()->set_receive_timeout(20);
  // The newer connections pushed the oldest waiting one out.
  EXPECT_TRUE(idle.front()->closed_by_server()) << "the longest waiting made room";
}

// Select lists keep their ids until closed, so a session may hold only so many.
TEST(QuenFrontLimits, ASessionHoldsAtMostTheSelectListsAllowed) {
  DevServer::Options o;
  o.extra_args = {"--max-select-lists", "3"};
  DevServer server(o);
  ASSERT_TRUE(server.running()) << server.why();
  QuenClient c(server.quen_port());
  ASSERT_EQ(c.login(server.user(), server.password(), "DEMO.QUEN"), ok("DEMO.QUEN"));
  const std::string file = c.call(req("O", {"CUSTOMERS"})).substr(5);
  std::vector<std::string> lists;
  for (int i = 0; i < 3; ++i) {
    std::string r = c.call(req("S", {file}));
    ASSERT_TRUE(r.starts_with("0000 ")) << r;
    lists.push_back(r.substr(5));
  }
  // A fourth list is refused, both from a file and from a TCL select.
  EXPECT_EQ(c.call(req("S", {file})), status(quen::kTooManyLists));
  EXPECT_EQ(c.call(req("S", {"-1"})), status(quen::kTooManyLists)) << "a TCL select's list too";
  EXPECT_TRUE(server.wait_for_log("select list refused: 3 open")) << server.log();
  // Closing one list frees its place for a new one.
  EXPECT_EQ(c.call(req("c", {lists[0]})), ok());
  EXPECT_TRUE(c.call(req("S", {file})).starts_with("0000 ")) << "a closed list frees its place";
}

// The MD's own item may be deleted like any item; UPDATE-MD (from DM, as the class library's
// account update runs it) puts it back, after which the account's files are listed again.
TEST(QuenFrontRepair, UpdateMdPutsBackADeletedMdItem) {
  // A server of its own, since deleting the MD item would break the shared server's other tests.
  DevServer server;
  ASSERT_TRUE(server.running()) << server.why();
  auto login = [&](QuenClient& c) {
    ASSERT_EQ(c.login(server.user(), server.password(), "DEMO.QUEN"), ok("DEMO.QUEN"));
  };
  QuenClient first(server.quen_port());
  login(first);
  std::string md = first.call(req("O", {"MD"})).substr(5);
  // The MD's own item named MD is deleted, after which "MD" no longer opens.
  EXPECT_EQ(first.call(req("D", {md, "MD"})), ok());
  EXPECT_EQ(first.call(req("O", {"MD"})), status(quen::kFileMissing));

  QuenClient other(server.quen_port());
  login(other);
  E e;
  // Run from the other session: LOGTO DM, UPDATE-MD, then LOGTO back, giving one message per
  // command.
  ASSERT_TRUE(parse_e(other.call(req("E", {"LOGTO DM", "UPDATE-MD DEMO.QUEN (n", "LOGTO DEMO.QUEN"})), e));
  EXPECT_EQ(e.messages, "430" + AM + "420" + AM + "430") << e.captured;
  // Both sessions, including the one that deleted the item, must again open MD and find MD, BP and
  // CUSTOMERS among its D items.
  for (QuenClient* c : {&first, &other}) {
    EXPECT_TRUE(c->call(req("O", {"MD"})).starts_with("0000 "));
    ASSERT_TRUE(parse_e(c->call(req("E", {"SELECT MD WITH A1 = D"})), e));
    EXPECT_EQ(e.messages, "404") << e.captured;
    std::set<std::string> files;
    std::string list = c->call(req("S", {"-1"})).substr(5);
    // Reads ids until "N" answers any status other than 0.
    for (std::string id; (id = c->call(req("N", {list}))).starts_with("0000 ");) files.insert(id.substr(5));
    for (const char* f : {"MD", "BP", "CUSTOMERS"}) EXPECT_EQ(files.count(f), 1u) << f;
    EXPECT_TRUE(c->call(req("O", {"CUSTOMERS"})).starts_with("0000 "));
  }
}

TEST(QuenFrontLog, RequestsAreLoggedWithoutTheirFreeText) {
  DevServer::Options o;
  o.extra_args = {"--log-quen-requests"};
  DevServer server(o);
  ASSERT_TRUE(server.running()) << server.why();
  QuenClient c(server.quen_port());
  ASSERT_EQ(c.login(server.user(), server.password(), "DEMO.QUEN"), ok("DEMO.QUEN"));
  std::string h = c.call(req("O", {"CUSTOMERS"})).substr(5);
  // The written value is the free text that must stay out of the log.
  EXPECT_EQ(c.call(req("W", {h, "T9", "secret" + AM + "contents"})), ok());
  EXPECT_EQ(c.call(req("R", {h, "T9", "0"})), ok("secret" + AM + "contents"));
  EXPECT_TRUE(c.call(req("E", {"COUNT CUSTOMERS"})).starts_with("0000"));
  EXPECT_EQ(c.call(req("D", {h, "T9"})), ok());
  // The server is stopped before its log is read.
  EXPECT_EQ(server.stop(), 0);
  std::string log = server.log();
  for (const std::string& line :
       std::vector<std::string>{"request O CUSTOMERS", "request W " + h + " T9\n", "request R " + h + " T9 0",
                                "request E\n", "request D " + h + " T9"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
  EXPECT_EQ(log.find("secret"), std::string::npos);
  EXPECT_EQ(log.find("COUNT"), std::string::npos);
  EXPECT_EQ(log.find(server.password()), std::string::npos);
}

}  // namespace
