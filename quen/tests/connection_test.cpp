// The environment and connection through the real driver manager, libquenodbc.so and devserver.
#include <gtest/gtest.h>

#include <thread>

#include "platform/testing/run_tool.h"
#include "quen/tests/notation.h"
#include "quen/tests/quen_server.h"

namespace quen_test {
namespace {

// The scode the driver's refusals come back with; its description is "Unidentify Internal Error".
constexpr int32_t kInternal = -2147220223;
const std::u16string kSourceStart = u"Quen Class Library (ODBC Only) (ODBC) ";

// Each helper marks the test failed when the call failed, then returns a sentinel ("<not text>",
// -999 or false). The test goes on, and the next expectation fails visibly.
std::u16string text(const au::CallResult& r) {
  EXPECT_TRUE(r.ok()) << au::to_utf8(r.message()) << " " << au::to_utf8(r.error.source);
  return r.ok() && r.value.type() == au::VT_BSTR ? r.value.text() : u"<not text>";
}
int32_t number(const au::CallResult& r) {
  EXPECT_TRUE(r.ok()) << au::to_utf8(r.message()) << " " << au::to_utf8(r.error.source);
  int32_t n = -999;
  if (r.ok()) au::to_i4(r.value, &n);
  return n;
}
bool truth(const au::CallResult& r) {
  EXPECT_TRUE(r.ok()) << au::to_utf8(r.message()) << " " << au::to_utf8(r.error.source);
  return r.ok() && r.value.type() == au::VT_BOOL && r.value.boolean();
}

using Quen = QuenServer;

// Four spellings of the same data source each open the DEMO.QUEN account. The connection's name is
// "ODBC " plus the source, and the environment keeps the source as given.
TEST_F(Quen, OpensTheDemoDataSourceByNameByConnectionStringAndByFileDsn) {
  au::Auto env = environment();
  const std::u16string sources[] = {
      u("PENLOW.QUEN" + credentials()),                        // DSN=PENLOW.QUEN;UID=..;PWD=..;
      u(file_dsn() + credentials()),                           // DSN= refused, then FILEDSN=
      u("DSN=PENLOW.QUEN" + credentials()),                    // used unchanged
      u("dsn=PENLOW.QUEN;ACCOUNT=DEMO.QUEN" + credentials()),  // the test ignores case
  };
  for (const auto& s : sources) {
    au::Auto c = object(env.call(u"brOpenConnection", u"ODBC", s));
    ASSERT_TRUE(c) << au::to_utf8(s);
    EXPECT_EQ(text(c.call(u"brSystem", 2)), u"DEMO.QUEN");
    EXPECT_EQ(text(c.get(u"brName")), u"ODBC " + s);
    EXPECT_EQ(text(env.get(u"brDatabase")), s);
    // Without the password the driver refuses both attempts.
    EXPECT_EQ(env.call(u"brOpenConnection", u"ODBC", s.substr(0, s.find(u";PWD="))).error.scode, kInternal);
    EXPECT_EQ(text(c.get(u"brHandle")).substr(0, 8), u"A55AF200");
  }
  // DSN= further in is no DSN= at the start: both attempts name a source that does not exist.
  au::CallResult r = env.call(u"brOpenConnection", u"ODBC", u"X;DSN=PENLOW.QUEN");
  EXPECT_EQ(r.error.scode, kInternal);
}

// An empty or unknown domain becomes "ODBC"; any other is kept as given, case and trailing text
// included, so "odbc;" stays "odbc;" and "XYZ" becomes "ODBC".
TEST_F(Quen, DomainsChooseTheTransport) {
  au::Auto env = environment();
  struct Row {
    const char16_t* given;
    const char16_t* kept;
  };
  for (auto [given, kept] : {Row{u"ODBC", u"ODBC"}, Row{u"odbc;", u"odbc;"}, Row{u"XYZ", u"ODBC"}, Row{u"", u"ODBC"},
                             Row{u"ODBC;DSN", u"ODBC;DSN"}}) {
    au::Auto c = connect(env, given);
    ASSERT_TRUE(c) << au::to_utf8(given);
    EXPECT_EQ(text(c.get(u"brDomain")), kept);
    EXPECT_EQ(text(env.get(u"brDomain")), kept);
    // Both transports reach the same procedure ("." and ".-" statements).
    EXPECT_EQ(text(c.call(u"brSystem", 1)), u(server_->user()));
  }
}

TEST_F(Quen, AWrongPasswordFailsWithoutThePasswordInTheError) {
  // Each thread has its own last error, 0 until something fails on it.
  int32_t first = -1;
  // A fresh thread calls brError before anything has failed on it, so it must read 0 whatever
  // fails later on this thread.
  std::thread([&] { first = number(environment().call(u"brError")); }).join();
  EXPECT_EQ(first, 0);
  au::Auto env = environment();
  const std::u16string source = u"DSN=PENLOW.QUEN;UID=" + u(server_->user()) + u";PWD=Wr0ngSecret;ACCOUNT=DEMO.QUEN";
  au::CallResult r = env.call(u"brOpenConnection", u"ODBC", source);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error.scode, kInternal);
  EXPECT_EQ(r.error.description, u"Unidentify Internal Error");
  // The error's source repeats the connection string with the password emptied, "PWD=" standing
  // alone, while user and account stay.
  EXPECT_EQ(r.error.source, kSourceStart + u"clsQuenEnvironment.brOpenConnection ODBC DSN=PENLOW.QUEN;UID=" +
                                u(server_->user()) + u";PWD=;ACCOUNT=DEMO.QUEN");
  EXPECT_EQ(r.error.source.find(u"Wr0ngSecret"), std::u16string::npos);
  au::Variant n;
  // brError returns the last error and also writes it through the by-reference argument.
  EXPECT_EQ(number(env.call(u"brError", au::ref(n))), kInternal);
  EXPECT_EQ(n.i4(), kInternal);
  // A success leaves the last failure in place.
  ASSERT_TRUE(connect(env));
  EXPECT_EQ(number(env.call(u"brError")), kInternal);
}

TEST_F(Quen, SystemConversionsTimeAndDate) {
  au::Auto env = environment();
  au::Auto c = connect(env);
  ASSERT_TRUE(c);
  // Internal day 0 converts to 12/31/1967, and 01/01/1968 converts back to 1, with the D4/ code.
  EXPECT_EQ(text(c.call(u"brOconv", u"0", u"D4/")), u"12/31/1967");
  EXPECT_EQ(text(c.call(u"brIconv", u"01/01/1968", u"D4/")), u"1");
  au::CallResult bad = c.call(u"brOconv", u"1", u"NOT A CODE");
  EXPECT_EQ(bad.error.scode, -2147220470);
  EXPECT_EQ(bad.error.description, u"Bad conversion");
  EXPECT_EQ(bad.error.source, kSourceStart + u"clsQuenConnection.brOconv 1 NOT A CODE");
  au::CallResult sys = c.call(u"brSystem", 99);
  EXPECT_EQ(sys.error.scode, -2147220446);
  // The failing brSystem call names the connection's source without the password, then the
  // argument 99.
  EXPECT_EQ(sys.error.source,
            kSourceStart + u"clsQuenConnection.brSystem PENLOW.QUEN;UID=" + u(server_->user()) + u";PWD= 99");
  EXPECT_EQ(number(env.call(u"brError")), -2147220446);

  // brTime must be seconds within one day, from 0 to 86400.
  int32_t seconds = number(c.get(u"brTime"));
  EXPECT_GE(seconds, 0);
  EXPECT_LE(seconds, 86400);
  int32_t day = number(c.get(u"brDate"));
  EXPECT_GT(day, 20000);
  std::u16string date;
  // The same day as DATE's sixth word.
  ASSERT_TRUE(c.call(u"brExecute", u"DATE").ok());
  au::Auto out = object(c.get(u"brCapturing"));
  EXPECT_NE(text(out.get(u"brCString")).find(u(std::to_string(day))), std::u16string::npos);
  // brStatus matches system value 0, and brTimeDate is always 20 characters.
  EXPECT_EQ(text(c.get(u"brStatus")), text(c.call(u"brSystem", 0)));
  EXPECT_EQ(text(c.get(u"brTimeDate")).size(), 20u);
  // Arguments of the wrong type are the automation layer's type mismatch.
  EXPECT_EQ(c.call(u"brSystem", u"not a number").hr, au::DISP_E_TYPEMISMATCH);
}

TEST_F(Quen, CompileCreateFilesCountAndUpdateTheAccount) {
  au::Auto env = environment();
  au::Auto c = connect(env);
  ASSERT_TRUE(c);
  // A compiled program leaves "241" in the returning output; a program that does not exist gives a
  // false result, not an error.
  EXPECT_TRUE(truth(c.call(u"brCompile", u"DEMO", u"BP", u"FIBONACCI")));
  EXPECT_EQ(text(object(c.get(u"brReturning")).get(u"brCString")), u"241");
  au::CallResult nope = c.call(u"brCompile", u"DEMO", u"BP", u"NO.SUCH.PROGRAM");
  ASSERT_TRUE(nope.ok());
  EXPECT_FALSE(nope.value.boolean());
  EXPECT_TRUE(truth(c.call(u"brCatalog", u"DEMO", u"BP", u"FIBONACCI")));

  // brItemCount gives the same number for true and false, and the new dictionary-only file adds
  // one.
  int32_t before = number(c.call(u"brItemCount", true));
  EXPECT_GT(before, 0);
  EXPECT_EQ(number(c.call(u"brItemCount", false)), before);
  // "D" and a name: the dictionary level only.
  au::Auto d = object(c.call(u"brCreateFile", u"D", u"ONLYDICT", 3));
  ASSERT_TRUE(d);
  EXPECT_EQ(text(d.get(u"brType")), u"Dict");
  EXPECT_EQ(text(c.get(u"brDictFlag")), u"Dict");
  EXPECT_EQ(text(c.get(u"brFileName")), u"Dict ONLYDICT");
  EXPECT_EQ(number(c.call(u"brItemCount", true)), before + 1);
  // file,section: the file's dictionary, then the data section named by the whole text.
  au::Auto s = object(c.call(u"brCreateFile", u"", u"ORDERS,2024", 3));
  ASSERT_TRUE(s);
  EXPECT_EQ(text(s.get(u"brName")), u" ORDERS,2024");
  EXPECT_EQ(text(s.get(u"brType")), u"Data");
  EXPECT_EQ(text(c.get(u"brDictFlag")), u"");
  EXPECT_TRUE(object(c.call(u"brOpenFile", u"DICT", u"ORDERS")));
  EXPECT_EQ(text(c.get(u"brFileName")), u"DICT ORDERS");
  au::Variant account(u"DEMO.QUEN");
  EXPECT_TRUE(truth(c.call(u"brUpdateAccount", au::ref(account))));
}

TEST_F(Quen, SettingsTravelToTheServerAndSortCopiesArrays) {
  au::Auto env = environment();
  // Settings put on the environment before connecting reach the server: the decimal "," shows as
  // "/," in SET-NUM-FORMAT's output. brCasing turns CASE on, and then off again when put on the
  // connection.
  ASSERT_TRUE(env.put(u"brDecimal", u",").ok());
  ASSERT_TRUE(env.put(u"brCasing", true).ok());
  au::Auto c = connect(env);
  ASSERT_TRUE(c);
  EXPECT_EQ(text(c.get(u"brDecimal")), u",");
  ASSERT_TRUE(c.call(u"brExecute", u"SET-NUM-FORMAT").ok());
  EXPECT_NE(text(object(c.get(u"brCapturing")).get(u"brCString")).find(u"/,"), std::u16string::npos);
  ASSERT_TRUE(c.call(u"brExecute", u"CASE").ok());
  EXPECT_NE(text(object(c.get(u"brCapturing")).get(u"brCString")).find(u"on."), std::u16string::npos);
  ASSERT_TRUE(c.put(u"brCasing", false).ok());
  ASSERT_TRUE(c.call(u"brExecute", u"CASE").ok());
  EXPECT_NE(text(object(c.get(u"brCapturing")).get(u"brCString")).find(u"off."), std::u16string::npos);

  au::Auto a = object(env.call(u"brOpenDynamicArray", u""));
  ASSERT_TRUE(a);
  // Sorting returns a new array in order for c]a]b and leaves the empty and one-element arrays as
  // they were.
  for (const char* t : {"c]a]b", "", "x"}) {
    ASSERT_TRUE(a.put(u"brCString", M(t)).ok());
    au::Variant v(a.get());
    au::Auto sorted = object(c.call(u"brSort", au::ref(v)));
    ASSERT_TRUE(sorted) << t;
    EXPECT_EQ(N(text(sorted.get(u"brCString"))), std::string(t) == "c]a]b" ? "a]b]c" : t);
  }
}

TEST_F(Quen, CloseConnectionEmptiesTheVariableAndTheGlobalConstantsAreTheMarks) {
  au::Auto env = environment();
  au::Variant c(connect(env).get());
  ASSERT_EQ(c.type(), au::VT_DISPATCH);
  // Closing empties the caller's variable in place: it stays VT_DISPATCH but holds a null pointer.
  ASSERT_TRUE(env.call(u"brCloseConnection", au::ref(c)).ok());
  EXPECT_EQ(c.type(), au::VT_DISPATCH);
  EXPECT_EQ(c.dispatch(), nullptr);
  au::Auto g;
  ASSERT_EQ(au::Auto::create("quenclodbc.clsQuenGlobalConstant.1", &g), au::S_OK);
  EXPECT_EQ(text(g.get(u"QuenAMChr")), u"\u00FE");
  EXPECT_EQ(text(g.get(u"QuenSMChr")), u"\u00FF");
  EXPECT_EQ(text(g.get(u"QuenSBChr")), u"\u00FB");
  // Parts without leading zeros: 32-bit, 16-bit, 16-bit, then eight bytes of one or two digits.
  std::u16string id = text(env.call(u"brUniqueId"));
  size_t d1 = id.find(u'-'), d2 = id.find(u'-', d1 + 1), d3 = id.find(u'-', d2 + 1);
  ASSERT_NE(d3, std::u16string::npos) << au::to_utf8(id);
  EXPECT_LE(d1, 8u);
  EXPECT_LE(d2 - d1 - 1, 4u);
  EXPECT_LE(d3 - d2 - 1, 4u);
  EXPECT_GE(id.size() - d3 - 1, 8u);
  EXPECT_LE(id.size() - d3 - 1, 16u);
  // Only upper-case hex digits and dashes are allowed, and two calls must differ.
  EXPECT_EQ(id.find_first_not_of(u"0123456789ABCDEF-"), std::u16string::npos);
  EXPECT_NE(text(env.call(u"brUniqueId")), text(env.call(u"brUniqueId")));
  EXPECT_EQ(text(env.get(u"brType")), u"ODBC32");
  EXPECT_TRUE(env.call(u"brAbout").ok());  // no window outside a GUI program
}

#if defined(PENLOW_PYTHON) && defined(PENLOW_PYTHONPATH)
// The example runs as a separate Python process against the same server. It must exit 0 and print
// the expected lines, including the item-missing error, and never the server's password.
TEST_F(Quen, ThePythonExampleRunsTheSameSession) {
  // The interpreter inherits the registry store and the ODBC registration of this process.
  ::setenv("PYTHONPATH", PENLOW_PYTHONPATH, 1);
  ::setenv("PYTHONDONTWRITEBYTECODE", "1", 1);
#ifdef PENLOW_PYTHON_PRELOAD
  ::setenv("LD_PRELOAD", PENLOW_PYTHON_PRELOAD, 1);
  ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
#endif
  std::string out;
  int rc = platform::testing::run_tool(PENLOW_PYTHON, {QUEN_EXAMPLE, "PENLOW.QUEN" + credentials()}, &out, true);
  ::unsetenv("LD_PRELOAD");
  EXPECT_EQ(rc, 0) << out;
  EXPECT_NE(out.find("account DEMO.QUEN\n"), std::string::npos) << out;
  EXPECT_NE(out.find("city Leeds\n"), std::string::npos) << out;
  EXPECT_NE(out.find("programs "), std::string::npos) << out;
  EXPECT_NE(out.find("HELLO"), std::string::npos) << out;
  EXPECT_NE(out.find("compiled True\n"), std::string::npos) << out;
  EXPECT_NE(out.find("error 0x80040402 Item is missing last -2147220478\n"), std::string::npos) << out;
  EXPECT_EQ(out.find(server_->password()), std::string::npos);
}
#endif

}  // namespace
}  // namespace quen_test
