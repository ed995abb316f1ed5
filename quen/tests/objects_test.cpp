// Files, indexes, select lists, TCL commands and rule modules through the real driver manager,
// with the front's request log showing what the library sent.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "quen/tests/notation.h"
#include "quen/tests/quen_server.h"

namespace quen_test {
namespace {

// kSrvErr plus statuses 5 and 11, the locked and bad-column rows of the message table.
constexpr int32_t kLocked = -2147220475;
constexpr int32_t kBadCol = -2147220469;
// The prefix of every error source the library raises.
const std::u16string kSourceStart = u"Quen Class Library (ODBC Only) (ODBC) ";

// Records a failure if the call failed, and returns "<not text>" for a failed or non-string
// result, so the caller's comparison fails instead of reading the wrong type.
std::u16string text(const au::CallResult& r) {
  EXPECT_TRUE(r.ok()) << au::to_utf8(r.message()) << " " << au::to_utf8(r.error.source);
  return r.ok() && r.value.type() == au::VT_BSTR ? r.value.text() : u"<not text>";
}
// The same check; false unless the call returned a true VT_BOOL.
bool truth(const au::CallResult& r) {
  EXPECT_TRUE(r.ok()) << au::to_utf8(r.message()) << " " << au::to_utf8(r.error.source);
  return r.ok() && r.value.type() == au::VT_BOOL && r.value.boolean();
}
// Reads the object's brCString and turns its marks into the notation.
std::string cstring(const au::Auto& a) { return N(text(a.get(u"brCString"))); }

// Searching again from p + 1 counts overlapping occurrences too.
size_t count_of(const std::string& log, const std::string& what) {
  size_t n = 0;
  for (size_t p = log.find(what); p != std::string::npos; p = log.find(what, p + 1)) ++n;
  return n;
}

class QuenObjects : public QuenServer {
 protected:
  // The connection is made before the mark is taken, so log() leaves out the connection's own
  // requests.
  void SetUp() override {
    QuenServer::SetUp();
    env_ = environment();
    c_ = connect(env_);
    ASSERT_TRUE(c_);
    mark_ = server_->log().size();
  }
  // What the front logged since the test began.
  std::string log() const { return server_->log().substr(mark_); }
  // Opens a dynamic array from notation text through the environment object.
  au::Auto array(const char* t) {
    au::Auto a = object(env_.call(u"brOpenDynamicArray", M(t)));
    return a;
  }
  au::Auto env_, c_;
  size_t mark_ = 0;
};

TEST_F(QuenObjects, ReadWriteLockAndReleaseSeenFromASecondConnection) {
  // other is a second connection in the same environment, so f2's lock requests compete with f1's.
  au::Auto other = connect(env_);
  au::Auto f1 = object(c_.call(u"brOpenFile", u"CUSTOMERS"));
  au::Auto f2 = object(other.call(u"brOpenFile", u"CUSTOMERS"));
  ASSERT_TRUE(f1 && f2);
  EXPECT_EQ(text(f1.get(u"brType")), u"Data");
  au::Auto item = object(f1.call(u"brReadU", u"C1002"));  // "r": locked
  ASSERT_TRUE(item);
  EXPECT_EQ(text(item.get(u"brName")), u"C1002");
  EXPECT_EQ(N(text(item.call(u"brExtractStr", 4, 2))), "+351 91 000 0002");
  // f1's connection holds the lock, so f2's locking read fails. The source gives the class,
  // method, file and id.
  au::CallResult r = f2.call(u"brReadU", u"C1002");
  EXPECT_EQ(r.error.scode, kLocked);
  EXPECT_EQ(r.error.description, u"File/Item is locked");
  EXPECT_EQ(r.error.source, kSourceStart + u"clsQuenFile.brReadU CUSTOMERS C1002");
  // The failed read still sets brItemId on f2.
  EXPECT_EQ(text(f2.get(u"brItemId")), u"C1002");
  // A plain read needs no lock.
  EXPECT_EQ(cstring(object(f2.call(u"brRead", u"C1002", 1))), "Tomas Vilar");

  ASSERT_TRUE(item.call(u"brReplaceStr", u"Tomas Vilar-Lopes", 1).ok());
  au::Variant v(item.get());
  // au::ref passes the variant by reference.
  ASSERT_TRUE(f1.call(u"brWriteU", au::ref(v), u"C1002").ok());  // "w": the lock stays
  EXPECT_EQ(f2.call(u"brReadU", u"C1002").error.scode, kLocked);
  ASSERT_TRUE(f1.call(u"brWrite", au::ref(v), u"C1002").ok());  // "W": released
  au::Auto seen = object(f2.call(u"brReadU", u"C1002"));
  ASSERT_TRUE(seen);
  EXPECT_EQ(N(text(seen.call(u"brExtractStr", 1))), "Tomas Vilar-Lopes");
  // f2's connection now holds the lock, so f1 is refused.
  EXPECT_EQ(f1.call(u"brReadU", u"C1002").error.scode, kLocked);
  ASSERT_TRUE(f2.call(u"brRelease", u"C1002").ok());
  EXPECT_TRUE(object(f1.call(u"brReadVU", u"C1002", 1)));
  // brRelease on the connection, with no id, frees the locks it holds, so f2 can lock the item
  // again.
  ASSERT_TRUE(c_.call(u"brRelease").ok());
  EXPECT_TRUE(object(f2.call(u"brReadU", u"C1002")));
  ASSERT_TRUE(f2.call(u"brRelease", u"C1002").ok());
  // The verbs, in the order sent.
  std::string l = log();
  // Each verb must appear somewhere in the log since the mark.
  for (const char* verb : {"request r ", "request w ", "request W ", "request U ", "request A"})
    EXPECT_NE(l.find(verb), std::string::npos) << verb;

  // Missing items and attribute reads.
  au::CallResult missing = f1.call(u"brRead", u"NOPE");
  // -2147220478 is kSrvErr+2, Item is missing.
  EXPECT_EQ(missing.error.scode, -2147220478);
  EXPECT_EQ(missing.error.source, kSourceStart + u"clsQuenFile.brRead CUSTOMERS NOPE");
  EXPECT_EQ(cstring(object(f1.call(u"brRead", u"C1001", 0))), "C1001");  // attribute 0: the id itself
  EXPECT_EQ(cstring(object(f1.call(u"brReadV", u"C1001", 2))), "Leeds");
  // A negative attribute number reads the whole item, which begins with the name.
  EXPECT_EQ(cstring(object(f1.call(u"brRead", u"C1001", -5))).substr(0, 11), "Ada Brennan");
}

TEST_F(QuenObjects, AttributeNamesResolveOnceAndAttributeZeroIsRefusedBeforeSending) {
  au::Auto f = object(c_.call(u"brOpenFile", u"CUSTOMERS"));
  ASSERT_TRUE(f);
  // Attribute names resolve regardless of case.
  EXPECT_EQ(cstring(object(f.call(u"brReadV", u"C1001", u"CITY"))), "Leeds");
  EXPECT_EQ(cstring(object(f.call(u"brReadV", u"C1004", u"city"))), "Cork");
  EXPECT_EQ(f.call(u"brColumn", u"BALANCE").value.i4(), 3);
  std::string l = log();
  // Both names are read through one dictionary open, and CITY is read only once.
  EXPECT_EQ(count_of(l, "request O dict CUSTOMERS"), 1u) << l;
  EXPECT_EQ(count_of(l, " CITY\n"), 1u) << l;  // the dictionary read, once
  au::CallResult nope = f.call(u"brAttribute", u"NOSUCH");
  EXPECT_EQ(nope.error.scode, -2147220478);
  // The error source names brColumn even though brAttribute was called.
  EXPECT_EQ(nope.error.source, kSourceStart + u"clsQuenFile.brColumn NOSUCH");

  au::Auto a = array("x");
  au::Variant v(a.get());
  size_t before = server_->log().size();
  // Attribute 0 fails with kBadCol, no V request reaches the log, and brError then reports the
  // error.
  au::CallResult w = f.call(u"brWriteV", au::ref(v), u"C1001", 0);
  EXPECT_EQ(w.error.scode, kBadCol);
  EXPECT_EQ(w.error.source, kSourceStart + u"clsQuenFile.brWrite{u} CUSTOMERS C1001");
  EXPECT_EQ(server_->log().substr(before).find("request V"), std::string::npos);
  EXPECT_EQ(env_.call(u"brError").value.i4(), kBadCol);
  // A successful name lookup sets the last error to 0.
  EXPECT_EQ(f.call(u"brAttribute", u"CITY").value.i4(), 2);
  EXPECT_EQ(env_.call(u"brError").value.i4(), 0);
  // Writing one attribute by name.
  ASSERT_TRUE(f.call(u"brWriteV", au::ref(v), u"T1", u"CITY").ok());
  // Writing attribute CITY (2) to a new item leaves attribute 1 empty, so the item reads ^x.
  EXPECT_EQ(cstring(object(f.call(u"brRead", u"T1"))), "^x");
  ASSERT_TRUE(f.call(u"brDelete", u"T1").ok());
  EXPECT_EQ(f.call(u"brRead", u"T1").error.scode, -2147220478);
}

TEST_F(QuenObjects, AnIndexWalksBothWaysAndFindsKeysInsideKeys) {
  au::Auto f = object(c_.call(u"brOpenFile", u"CUSTOMERS"));
  ASSERT_TRUE(f);
  au::Auto i = object(f.call(u"brRoot", u"A2"));
  ASSERT_TRUE(i);
  EXPECT_EQ(text(i.get(u"brName")), u"A2");
  // Characters 4 to 7 of the index handle are F600.
  EXPECT_EQ(text(i.get(u"brHandle")).substr(4, 4), u"F600");
  std::vector<std::u16string> keys;
  au::Variant id;
  // Gathers key=id pairs in index order until brMoveNext returns false.
  for (bool ok = truth(i.call(u"brMoveFirst", au::ref(id))); ok;
       ok = i.call(u"brMoveNext", au::ref(id)).value.boolean())
    keys.push_back(text(i.get(u"brIndexKey")) + u"=" + id.text());
  EXPECT_EQ(keys, (std::vector<std::u16string>{u"Cork=C1004", u"Lagos=C1003", u"Leeds=C1001", u"Porto=C1002",
                                               u"Uppsala=C1005"}));
  // The end keeps the cursor on the last entry.
  EXPECT_EQ(text(i.get(u"brIndexKey")), u"Uppsala");
  EXPECT_EQ(env_.call(u"brError").value.i4(), 0);
  EXPECT_TRUE(truth(i.call(u"brMovePrevious")));
  EXPECT_EQ(text(i.get(u"brIndexKey")), u"Porto");
  EXPECT_TRUE(truth(i.call(u"brMoveLast")));
  EXPECT_EQ(text(i.get(u"brIndexId")), u"C1005");

  // "O" lands on Porto and is found inside it (any case).
  EXPECT_TRUE(truth(i.call(u"brFindFirst", u"O", au::ref(id))));
  EXPECT_EQ(id.text(), u"C1002");
  // The next key (Uppsala) holds no "o": the cursor moves, the result is False.
  EXPECT_FALSE(i.call(u"brFindNext", u"O").value.boolean());
  EXPECT_EQ(text(i.get(u"brIndexKey")), u"Uppsala");
  // Past the end a find empties the cursor.
  EXPECT_FALSE(i.call(u"brFindNext", u"O", au::ref(id)).value.boolean());
  EXPECT_EQ(text(i.get(u"brIndexKey")), u"");
  EXPECT_EQ(id.text(), u"");
  EXPECT_TRUE(truth(i.call(u"brFindLast", u"Le")));
  EXPECT_EQ(text(i.get(u"brIndexKey")), u"Leeds");
  // The same key goes on from the cursor: Lagos holds no "le", and the cursor is there.
  EXPECT_FALSE(i.call(u"brFindPrevious", u"Le").value.boolean());
  EXPECT_EQ(text(i.get(u"brIndexKey")), u"Lagos");
  // Another key starts again from the end.
  EXPECT_TRUE(truth(i.call(u"brFindPrevious", u"L")));
  EXPECT_EQ(text(i.get(u"brIndexKey")), u"Leeds");

  au::Variant key(u"Porto"), vc(0);
  // brKeyX looks up the key Porto and returns its ids, and vc receives their count, 1.
  au::Auto ids = object(i.call(u"brKeyX", au::ref(key), u"", au::ref(vc)));
  ASSERT_TRUE(ids);
  EXPECT_EQ(cstring(ids), "C1002");
  EXPECT_EQ(key.text(), u"Porto");
  EXPECT_EQ(vc.i4(), 1);
  au::Variant k2(u"Cork"), i2(u"");
  // The mode is accepted both as a letter and as a number.
  EXPECT_TRUE(truth(i.call(u"brKey", u"R", au::ref(k2), au::ref(i2))));
  EXPECT_EQ(i2.text(), u"C1004");
  EXPECT_TRUE(truth(i.call(u"brKey", 86 /* V */, au::ref(k2), au::ref(i2))));
  // An index that does not exist fails with the file named in the source.
  EXPECT_EQ(f.call(u"brRoot", u"A9").error.source, kSourceStart + u"clsQuenFile.brRoot CUSTOMERS A9");
}

TEST_F(QuenObjects, TclCommandsTakeOptionsInEitherOrderAndStackedDataOnce) {
  au::Auto t = object(c_.call(u"brOpenTclCommand", u"COUNT CUSTOMERS"));
  ASSERT_TRUE(t);
  EXPECT_EQ(text(t.get(u"brName")), u"COUNT CUSTOMERS");
  // 0303 is 771 in hex.
  EXPECT_EQ(text(t.get(u"brHandle")).substr(4, 4), u"0303");
  ASSERT_TRUE(t.call(u"brExecute").ok());  // option 3: both texts
  std::string captured = cstring(object(t.get(u"brCapturing")));
  EXPECT_NE(captured.find("counted"), std::string::npos) << captured;
  EXPECT_NE(cstring(object(t.get(u"brReturning"))), "");
  struct Row {
    au::Variant a, b;
    bool captured, returned;
  };
  // The number and the command may come in either order: 1 captures only, 2 returns only, and 0
  // and 3 do both.
  const Row rows[] = {
      {au::Variant(1), au::Variant(u"COUNT CUSTOMERS"), true, false},
      {au::Variant(u"COUNT CUSTOMERS"), au::Variant(2), false, true},
      {au::Variant(u"COUNT CUSTOMERS"), au::Variant(0), true, true},
      {au::Variant(u"COUNT CUSTOMERS"), au::Variant(3), true, true},
  };
  for (const auto& r : rows) {
    ASSERT_TRUE(t.call(u"brExecute", r.a, r.b).ok());
    EXPECT_EQ(!cstring(object(t.get(u"brCapturing"))).empty(), r.captured);
    EXPECT_EQ(!cstring(object(t.get(u"brReturning"))).empty(), r.returned);
  }
  // With brResults set to 1, a plain execute returns nothing.
  ASSERT_TRUE(t.put(u"brResults", int16_t{1}).ok());
  ASSERT_TRUE(t.call(u"brExecute").ok());
  EXPECT_EQ(cstring(object(t.get(u"brReturning"))), "");

  // DELETE-FILE asks before it deletes: the stacked answer goes with the next run only.
  for (const char16_t* name : {u"GONE1", u"GONE2"}) ASSERT_TRUE(object(c_.call(u"brCreateFileEx", name, 1, 3)));
  au::Auto del = object(c_.call(u"brOpenTclCommand", u"DELETE-FILE GONE1"));
  au::Variant empty(u""), yes(u"Y");
  // An empty string stacks nothing, so only the Y answers the question.
  ASSERT_TRUE(del.call(u"brData", au::ref(empty)).ok());  // stacks nothing
  ASSERT_TRUE(del.call(u"brData", au::ref(yes)).ok());
  ASSERT_TRUE(del.call(u"brExecute").ok());
  EXPECT_FALSE(c_.call(u"brOpenFile", u"GONE1").ok());
  // The first run used up the Y, so this run gets no answer and GONE2 stays.
  ASSERT_TRUE(del.call(u"brExecute", u"DELETE-FILE GONE2").ok());
  EXPECT_TRUE(c_.call(u"brOpenFile", u"GONE2").ok());  // no answer this time: kept
  c_.call(u"brDeleteFile", u"GONE2", true);
  EXPECT_FALSE(c_.call(u"brOpenFile", u"GONE2").ok());
}

TEST_F(QuenObjects, SelectListsReadInBlocksSingleIdsAndFromArrays) {
  au::Auto f = object(c_.call(u"brCreateFileEx", u"MANYIDS", 7, 3));
  ASSERT_TRUE(f);
  constexpr int kIds = 64 + 2;  // one full block, then the last two with End of List
  au::Auto a = array("x");
  au::Variant v(a.get());
  // The same one-attribute array is written under the ids ID1000 to ID1065.
  for (int n = 0; n < kIds; ++n) ASSERT_TRUE(f.call(u"brWrite", au::ref(v), u("ID" + std::to_string(1000 + n))).ok());
  size_t before = server_->log().size();
  au::Auto l = object(f.call(u"brSelect"));
  ASSERT_TRUE(l);
  EXPECT_EQ(l.get(u"brCount").value.i4(), kIds);
  std::set<std::u16string> seen;
  au::Variant id;
  while (l.call(u"brReadnext", au::ref(id)).value.boolean()) seen.insert(id.text());
  EXPECT_EQ(seen.size(), static_cast<size_t>(kIds));
  EXPECT_TRUE(truth(l.get(u"brEOL")));
  EXPECT_EQ(env_.call(u"brError").value.i4(), 0);
  std::string l1 = server_->log().substr(before);
  // The 66 ids arrive in two n requests: a block of 64, then the last two.
  EXPECT_EQ(count_of(l1, "request n "), 2u) << l1;
  EXPECT_EQ(count_of(l1, "request N "), 0u);
  // A list that ends with the reader dropping it is closed on the server.
  au::Auto again = object(f.call(u"brSelect"));
  ASSERT_TRUE(again.call(u"brReadnext").ok());
  again = au::Auto();
  EXPECT_EQ(count_of(server_->log().substr(before), "request c "), 1u);
  // l had reached its end, yet dropping it still sends a c, the second since before.
  l = au::Auto();
  EXPECT_EQ(count_of(server_->log().substr(before), "request c "), 2u);

  // A TCL select and its count; brReselect runs the command again.
  au::Auto s = object(c_.call(u"brOpenSelectList", u"SELECT CUSTOMERS WITH A2 = \"L]\""));
  ASSERT_TRUE(s);
  EXPECT_EQ(s.get(u"brCount").value.i4(), 2);
  EXPECT_EQ(text(s.get(u"brName")), u"SELECT CUSTOMERS WITH A2 = \"L]\"");
  int n = 0;
  while (s.call(u"brReadnext").value.boolean()) ++n;
  EXPECT_EQ(n, 2);
  // brReselect runs the command again and clears brEOL.
  EXPECT_TRUE(truth(s.call(u"brReselect")));
  EXPECT_FALSE(s.get(u"brEOL").value.boolean());
  EXPECT_TRUE(truth(s.call(u"brReadnext")));
  // The account's files.
  au::Auto files = object(c_.call(u"brSelect"));
  ASSERT_TRUE(files);
  std::set<std::u16string> names;
  while (files.call(u"brReadnext", au::ref(id)).value.boolean()) names.insert(id.text());
  // The account select lists file names, and BP and CUSTOMERS must be among them.
  EXPECT_TRUE(names.count(u"BP") && names.count(u"CUSTOMERS")) << names.size();

  // From an array: positioned on the first element.
  au::Auto xs = object(array("x^y^z").call(u"brSelect"));
  ASSERT_TRUE(xs);
  // A list made from an array starts on element 1 with brBOL true, so brReadnext yields only the
  // remaining two.
  EXPECT_EQ(text(xs.get(u"brValue")), u"x");
  EXPECT_EQ(xs.get(u"brItemIndex").value.i4(), 1);
  EXPECT_TRUE(truth(xs.get(u"brBOL")));
  std::vector<std::u16string> rest;
  while (xs.call(u"brReadnext", au::ref(id)).value.boolean()) rest.push_back(id.text());
  EXPECT_EQ(rest, (std::vector<std::u16string>{u"y", u"z"}));
  EXPECT_EQ(xs.get(u"brCount").value.i4(), 3);
  c_.call(u"brDeleteFile", u"MANYIDS", true);
}

TEST_F(QuenObjects, RuleModulesChangeTheirArgumentsAndFilesCloseWhenTheLastReferenceGoes) {
  au::Auto m = object(c_.call(u"brOpenRuleModule", u"UPCASE", u"BP", u"DEMO"));
  ASSERT_TRUE(m);
  // The name puts DEMO, BP and UPCASE in the reverse of the argument order.
  EXPECT_EQ(text(m.get(u"brName")), u"DEMO,BP, UPCASE");
  au::VariantArray arr;
  arr.lower = 0;
  // A zero-based array of three items, the last one omitted.
  arr.items = {au::Variant(u"ab"), au::Variant(u""), au::Variant::omitted()};
  au::Variant args(std::move(arr));
  ASSERT_TRUE(truth(m.call(u"brCall", au::ref(args))));
  // The call writes back into the array: ab returns as AB and the empty item as 2.
  EXPECT_EQ(args.array().items[0].text(), u"AB");
  EXPECT_EQ(args.array().items[1].text(), u"2");
  ASSERT_TRUE(truth(m.call(u"brCall", au::ref(args))));
  // Two calls mean one L load and two M runs.
  EXPECT_EQ(count_of(log(), "request L "), 1u);  // loaded once
  EXPECT_EQ(count_of(log(), "request M "), 2u);
  au::VariantArray one_based;
  one_based.lower = 1;
  one_based.items = {au::Variant(u"ab"), au::Variant(u"")};
  au::Variant bad(std::move(one_based));
  // A one-based array is refused, and the source names brRun.
  EXPECT_EQ(m.call(u"brCall", au::ref(bad)).error.source, kSourceStart + u"clsQuenRuleModule.brRun DEMO,BP, UPCASE");
  au::Auto main_program = object(c_.call(u"brOpenRuleModule", u"HELLO", u"BP", u"DEMO"));
  au::Variant none(au::VariantArray{});
  // -2147220463 is kSrvErr+17; calling the HELLO module with an empty argument array fails with
  // that number.
  EXPECT_EQ(main_program.call(u"brCall", au::ref(none)).error.scode, -2147220463);

  // The file outlives its connection and closes when its last reference goes.
  au::Auto f = object(c_.call(u"brOpenFile", u"CUSTOMERS"));
  ASSERT_TRUE(f);
  // Dropping the connection object leaves f usable.
  c_ = au::Auto();
  EXPECT_TRUE(object(f.call(u"brRead", u"C1001")));
  size_t before = server_->log().size();
  f = au::Auto();
  // Dropping the last reference to f sends exactly one C.
  EXPECT_EQ(count_of(server_->log().substr(before), "request C "), 1u);
}

}  // namespace
}  // namespace quen_test
