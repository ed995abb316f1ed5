// The server's functions without the protocol: conversions, FMT, string and dynamic-array
// functions, I-types over a dictionary, indexes and the command processor's verbs.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "devserver/engine/conv.h"
#include "devserver/engine/indexes.h"
#include "devserver/engine/itype.h"
#include "devserver/engine/session.h"
#include "devserver/engine/status.h"
#include "devserver/engine/strings.h"
#include "devserver/engine/subroutines.h"
#include "devserver/shell/commands.h"

namespace fs = std::filesystem;
using namespace devserver;
using namespace devserver::engine;

namespace {

// The four mark bytes, from field mark down to text mark. FMT joins folded pieces with TM, and
// raise/lower move between these levels.
const std::string FM = "\xFE", VM = "\xFD", SM = "\xFC", TM = "\xFB";

// status 0 means converted. Status 1 means the data did not fit the code: oconv returns the data
// unchanged, while iconv returns empty. Status 2 means the code itself is invalid, and the data
// comes back unchanged.
struct ConvCase {
  const char* data;
  std::string code;
  const char* result;
  int32_t status;
};

// For output dates, a separator character switches to numeric month/day/year and E puts the day
// first. The fractional day 18264.7 is cut to its day. For times, 90000 seconds wraps past
// midnight (90000 - 86400 = 3600, shown 01:00). MD23 divides by 10^3 and rounds to two places, so
// 12346 becomes 12.346 and then 12.35. Z turns zero into empty text. Codes separated by VM apply
// left to right, and if any of them is invalid the whole result is the original data with status
// 2.
TEST(Conversions, OutputByCode) {
  const ConvCase cases[] = {
      // dates: day 0 is 31 December 1967; 18264 is Monday 1 January 2018
      {"0", "D", "31 DEC 1967", 0},
      {"0", "D2", "31 DEC 67", 0},
      {"0", "D2/", "12/31/67", 0},
      {"0", "D4-", "12-31-1967", 0},
      {"0", "D/E", "31/12/1967", 0},
      {"18264", "D4-YMD", "2018-01-01", 0},
      {"-1", "D4/", "12/30/1967", 0},
      {"18264", "DWA", "MONDAY", 0},
      {"0", "DW", "7", 0},
      {"18264", "DMA", "JANUARY", 0},
      {"18264", "DY", "2018", 0},
      {"18264", "D2Y", "18", 0},
      {"18300", "DQ", "1", 0},
      {"18300", "DJ", "37", 0},
      {"18264.7", "D4/", "01/01/2018", 0},
      {"", "D", "", 0},
      {"X", "D", "X", 1},
      {"0", "DZQ", "0", 2},
      // times
      {"0", "MT", "00:00", 0},
      {"45296", "MTS", "12:34:56", 0},
      {"45296", "MTH", "12:34PM", 0},
      {"3600", "MTHS", "01:00:00AM", 0},
      {"45296", "MT.", "12.34", 0},
      {"90000", "MT", "01:00", 0},
      {"-5", "MT", "-5", 1},
      {"0", "MTX", "0", 2},
      // masked decimals
      {"123456", "MD2", "1234.56", 0},
      {"123456", "MD2,$", "$1,234.56", 0},
      {"-123456", "MD2", "-1234.56", 0},
      {"-123456", "MD2-", "1234.56-", 0},
      {"-5", "MD2C", "0.05CR", 0},
      {"-5", "MD2<", "<0.05>", 0},
      {"12346", "MD23", "12.35", 0},
      {"1234", "MR2#10", "     12.34", 0},
      {"1234", "ML2*8", "12.34***", 0},
      {"0", "MD2Z", "", 0},
      {"1234567", "MD0,", "1,234,567", 0},
      {"12.5", "MD2P", "12.50", 0},
      {"abc", "MD2", "abc", 1},
      {"1", "MD2?", "1", 2},
      // case and filters
      {"hello World", "MCU", "HELLO WORLD", 0},
      {"Hello World", "MCL", "hello world", 0},
      {"hello wORLD o'neil", "MCT", "Hello World O'neil", 0},
      {"a1b2-", "MCA", "ab", 0},
      {"a1b2-", "MCN", "12", 0},
      {"a1b2-", "MC/A", "12-", 0},
      {"a1b2-", "MC/N", "ab-", 0},
      {"x", "MCZ", "x", 2},
      // groups
      {"a.b.c.d", "G1.2", "b.c", 0},
      {"a.b.c.d", "G.1", "a", 0},
      {"a.b.c.d", "G5.1", "", 0},
      {"a b", "G0 1", "a", 0},
      {"a.b", "G1.", "a.b", 2},
      // several codes, applied in turn
      {"abc.def", "G0.1" + VM + "MCU", "ABC", 0},
      {"abc", "MCU" + VM + "Q", "abc", 2},
      // codes that do not exist
      {"abc", "Q", "abc", 2},
      {"abc", "MX", "abc", 2},
      {"abc", "", "abc", 0},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(oconv(c.data, c.code, out), c.status) << c.code << " of " << c.data;
    EXPECT_EQ(out, c.result) << c.code << " of " << c.data;
  }
}

// Input dates accept slashed, ISO and named-month forms. A two-digit year 18 reads as 2018 and 67
// as 1967. Impossible dates give status 1 with empty output, and empty input is status 0. For MD2
// input, commas and $ are dropped, a trailing minus or angle brackets make the value negative, and
// extra digits round: 12.345 gives 1234.5, which rounds to 1235.
TEST(Conversions, InputByCode) {
  const ConvCase cases[] = {
      {"01/01/2018", "D4/", "18264", 0},
      {"1/1/18", "D", "18264", 0},
      {"2018-01-01", "D", "18264", 0},
      {"1 JAN 2018", "D", "18264", 0},
      {"01 january 2018", "D", "18264", 0},
      {"31/12/67", "D/E", "0", 0},
      {"12/31/1929", "D", "-13879", 0},
      {"29/02/2016", "DE", "17592", 0},
      {"02/30/2018", "D", "", 1},
      {"13/01/2018", "D", "", 1},
      {"abc", "D", "", 1},
      {"", "D", "", 0},
      {"12:34:56", "MT", "45296", 0},
      {"12:34", "MT", "45240", 0},
      {"1:00PM", "MTH", "46800", 0},
      {"12:00AM", "MT", "0", 0},
      {"12:00 pm", "MT", "43200", 0},
      {"25:00", "MT", "", 1},
      {"10:61", "MT", "", 1},
      {"13:00PM", "MT", "", 1},
      {"1,234.56", "MD2", "123456", 0},
      {"$12.5", "MD2", "1250", 0},
      {"12.34-", "MD2", "-1234", 0},
      {"<0.05>", "MD2", "-5", 0},
      {"12.345", "MD2", "1235", 0},
      {"7", "MD0", "7", 0},
      {"abc", "MD2", "", 1},
      {"Mixed Case", "MCU", "MIXED CASE", 0},
      {"x", "Q", "x", 2},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(iconv(c.data, c.code, out), c.status) << c.code << " of " << c.data;
    EXPECT_EQ(out, c.result) << c.code << " of " << c.data;
  }
}

// The days include 59 and 60 (28 and 29 February 1968) and values on both sides of day 0. ASSERT
// stops the test at the first failed conversion, so a bad oconv result is never fed to iconv.
TEST(Conversions, DatesRoundTripAcrossCenturies) {
  for (int64_t day : {-36524, -1, 0, 1, 59, 60, 11016, 18264, 36525, 73049}) {
    std::string ext, back;
    ASSERT_EQ(oconv(std::to_string(day), "D4-YMD", ext), kConvOk);
    ASSERT_EQ(iconv(ext, "D4-YMD", back), kConvOk) << ext;
    EXPECT_EQ(back, std::to_string(day)) << ext;
  }
}

// The width comes first or after # and the mask character is quoted or bare; % fills with zeros.
// Text wider than the width is cut into width-sized pieces joined by TM, while T folds at spaces
// and pads the last piece. A bad format returns false and leaves the text unchanged.
TEST(Fmt, JustificationMasksAndFolding) {
  struct Case {
    const char* text;
    const char* format;
    std::string result;
    bool ok;
  } cases[] = {
      {"abc", "5L", "abc  ", true},
      {"abc", "5R", "  abc", true},
      {"abc", "7C", "  abc  ", true},
      {"12.5", "10R2", "     12.50", true},
      {"1234.5", "R2,#10", "  1,234.50", true},
      {"abc", "L#5", "abc  ", true},
      {"abc", "5'*'R", "**abc", true},
      {"abc", "5*R", "**abc", true},
      {"12", "R%5", "00012", true},
      {"", "3L", "   ", true},
      {"abcdefgh", "3L", "abc" + TM + "def" + TM + "gh", true},
      {"the quick brown", "9T", "the quick" + TM + "brown    ", true},
      {"-3", "R2C#8", "  3.00CR", true},
      {"abc", "Q", "abc", false},
      {"abc", "5L?", "abc", false},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(fmt(c.text, c.format, out), c.ok) << c.format;
    EXPECT_EQ(out, c.result) << c.format << " of " << c.text;
  }
}

TEST(DynamicArrays, ExtractReplaceInsertDelete) {
  // Layout: field 1 is A; field 2 is B, then C with subvalue D; field 3 is E. Positions are
  // 1-based, and 0 for value or subvalue means the whole enclosing element.
  const std::string d = "A" + FM + "B" + VM + "C" + SM + "D" + FM + "E";
  EXPECT_EQ(extract(d, 2, 2, 2), "D");
  EXPECT_EQ(extract(d, 2, 1, 0), "B");
  EXPECT_EQ(extract(d, 2, 0, 0), "B" + VM + "C" + SM + "D");
  EXPECT_EQ(extract(d, 0, 0, 0), d);
  // Positions past the end give empty text, not an error.
  EXPECT_EQ(extract(d, 4, 0, 0), "");
  EXPECT_EQ(extract(d, 2, 5, 0), "");
  EXPECT_EQ(extract("", 1, 1, 1), "");

  struct Edit {
    const char* what;
    std::string result, expected;
  } edits[] = {
      {"replace beyond the end pads", replace("A" + FM + "B", 4, 0, 0, "X"), "A" + FM + "B" + FM + FM + "X"},
      {"replace -1 appends", replace("A", -1, 0, 0, "X"), "A" + FM + "X"},
      {"replace -1 on empty", replace("", -1, 0, 0, "X"), "X"},
      {"replace a value of empty", replace("", 1, 2, 0, "X"), VM + "X"},
      {"replace a value", replace("A" + FM + "B" + VM + "C", 2, 2, 0, "Z"), "A" + FM + "B" + VM + "Z"},
      {"replace a subvalue", replace("A", 1, 1, 2, "S"), "A" + SM + "S"},
      {"insert a field", insert("A" + FM + "B", 1, 0, 0, "X"), "X" + FM + "A" + FM + "B"},
      {"insert a value", insert("A" + FM + "B", 2, 1, 0, "X"), "A" + FM + "X" + VM + "B"},
      {"insert -1 appends", insert("A", -1, 0, 0, "X"), "A" + FM + "X"},
      {"insert beyond the end pads", insert("A", 3, 0, 0, "X"), "A" + FM + FM + "X"},
      {"insert a subvalue", insert("A" + VM + "B", 1, 2, 1, "X"), "A" + VM + "X" + SM + "B"},
      {"delete a field", remove_element("A" + FM + "B" + FM + "C", 2, 0, 0), "A" + FM + "C"},
      {"delete beyond the end", remove_element("A" + FM + "B", 5, 0, 0), "A" + FM + "B"},
      {"delete a value", remove_element("A" + FM + "B" + VM + "C", 2, 1, 0), "A" + FM + "C"},
      {"delete a missing value", remove_element("A" + FM + "B", 2, 3, 0), "A" + FM + "B"},
      {"delete field 0", remove_element("A", 0, 0, 0), "A"},
      {"lower", lower_marks("A" + FM + "B" + VM + "C" + "\xFF"), "A" + VM + "B" + SM + "C" + FM},
      {"raise", raise_marks("A" + VM + "B" + SM + "C" + TM), "A" + FM + "B" + VM + "C" + SM},
  };
  for (const auto& e : edits) EXPECT_EQ(e.result, e.expected) << e.what;
}

// found is 1 with the match position, or 0 with the position where the text would go. Unsorted
// order with no match gives count + 1, and start 2 skips the first A. AL compares as text, so "9"
// goes after "30" at 4, while AR places it at 2, before "10". field and value narrow the search to
// one field or value, and an unknown order returns false.
TEST(DynamicArrays, LocateInEveryOrder) {
  struct Case {
    std::string text, dyn;
    int32_t field, value, start;
    const char* order;
    int32_t found, position;
  } cases[] = {
      {"B", "A" + FM + "B" + FM + "C", 0, 0, 0, "", 1, 2},
      {"Z", "A" + FM + "B" + FM + "C", 0, 0, 0, "", 0, 4},
      {"A", "A" + FM + "B" + FM + "A", 0, 0, 2, "", 1, 3},
      {"D", "A" + FM + "C" + FM + "E", 0, 0, 0, "AL", 0, 3},
      {"C", "A" + FM + "C" + FM + "E", 0, 0, 0, "AL", 1, 2},
      {"9", "2" + FM + "10" + FM + "30", 0, 0, 0, "AR", 0, 2},
      {"9", "2" + FM + "10" + FM + "30", 0, 0, 0, "AL", 0, 4},
      {"B", "E" + FM + "C" + FM + "A", 0, 0, 0, "DL", 0, 3},
      {"20", "30" + FM + "10" + FM + "2", 0, 0, 0, "DR", 0, 2},
      {"B", "X" + FM + "A" + VM + "B", 2, 0, 0, "", 1, 2},
      {"S", "X" + FM + "A" + VM + "B" + SM + "S", 2, 2, 0, "", 1, 2},
      {"A", "", 0, 0, 0, "AL", 0, 1},
      {"A", "X", 5, 0, 0, "", 0, 1},
  };
  for (const auto& c : cases) {
    int32_t found = -1, position = -1;
    ASSERT_TRUE(locate(c.text, c.dyn, c.field, c.value, c.start, c.order, found, position)) << c.order;
    EXPECT_EQ(found, c.found) << c.text << " " << c.order;
    EXPECT_EQ(position, c.position) << c.text << " " << c.order;
  }
  int32_t f = 0, p = 0;
  EXPECT_FALSE(locate("A", "A", 0, 0, 0, "XL", f, p));
}

// col1 is the 0-based start of the result and col2 lies one past the delimiter that closes it. So
// "B" in "A.B.C" gives 2 and 4, and the last field "C" gives 4 and 6 (length + 1). A missing
// occurrence gives 0 and 0. Occurrence 0 acts as 1, and an empty delimiter returns the whole text.
TEST(Strings, FieldWithItsColumns) {
  struct Case {
    const char* text;
    const char* delim;
    int32_t occurrence, count;
    const char* result;
    int32_t col1, col2;
  } cases[] = {
      {"A.B.C", ".", 2, 1, "B", 2, 4}, {"A.B.C", ".", 2, 2, "B.C", 2, 6}, {"A.B.C", ".", 1, 1, "A", 0, 2},
      {"A.B.C", ".", 3, 5, "C", 4, 6}, {"A.B.C", ".", 4, 1, "", 0, 0},    {"A.B.C", ".", 0, 0, "A", 0, 2},
      {"", ".", 1, 1, "", 0, 1},       {"A.B", "", 1, 1, "A.B", 0, 4},
  };
  for (const auto& c : cases) {
    int32_t c1 = -1, c2 = -1;
    EXPECT_EQ(field(c.text, c.delim, c.occurrence, c.count, c1, c2), c.result) << c.text << " " << c.occurrence;
    EXPECT_EQ(c1, c.col1) << c.text << " " << c.occurrence;
    EXPECT_EQ(c2, c.col2) << c.text << " " << c.occurrence;
  }
}

// field_store replaces count fields, and count 0 inserts. A negative count deletes that many
// fields and puts the value in their place ("A.X"). A position past the end pads with delimiters.
// The new value is split into count pieces: a missing piece is left empty ("X..C") and extra
// pieces are dropped ("X.Y" stores only X).
TEST(Strings, FieldStoreCountTrimConvertAlpha) {
  EXPECT_EQ(field_store("A.B.C", ".", 2, 1, "X"), "A.X.C");
  EXPECT_EQ(field_store("A.B.C", ".", 2, 0, "X"), "A.X.B.C");
  EXPECT_EQ(field_store("A.B.C", ".", 2, -2, "X"), "A.X");
  EXPECT_EQ(field_store("A.B.C", ".", 5, 1, "X"), "A.B.C..X");
  EXPECT_EQ(field_store("A.B.C", ".", 1, 2, "X"), "X..C");
  EXPECT_EQ(field_store("A.B.C", ".", 2, 1, "X.Y"), "A.X.C");

  // count counts overlapping matches, so "TT" occurs 3 times in "TTTT", and an empty substring
  // counts characters. dcount is the number of delimiters plus one, except 0 for empty text.
  EXPECT_EQ(count("TTTT", "TT"), 3);
  EXPECT_EQ(count("abc", ""), 3);
  EXPECT_EQ(count("", "a"), 0);
  EXPECT_EQ(dcount("", ","), 0);
  EXPECT_EQ(dcount("a,b", ","), 2);
  EXPECT_EQ(dcount("a", ","), 1);

  struct Trim {
    const char* text;
    const char* ch;
    const char* option;
    const char* result;
  } trims[] = {
      {"  a   b  ", " ", "R", "a b"},     {"  a   b  ", "", "", "a b"},
      {"  a   b  ", " ", "A", "ab"},      {"  a   b  ", " ", "L", "a   b  "},
      {"  a   b  ", " ", "T", "  a   b"}, {"  a   b  ", " ", "B", "a   b"},
      {"**a**b**", "*", "", "a*b"},       {"", " ", "R", ""},
  };
  for (const auto& t : trims) {
    std::string out;
    ASSERT_TRUE(trim(t.text, t.ch, t.option, out)) << t.option;
    EXPECT_EQ(out, t.result) << "'" << t.text << "' " << t.option;
  }
  std::string out;
  // An unknown option makes trim return false.
  EXPECT_FALSE(trim("a", " ", "X", out));

  // Characters in the from-list are mapped by position to the to-list; "c" has no partner, so it
  // is deleted.
  EXPECT_EQ(convert("abc", "AB", "aabbcc"), "AABB");
  EXPECT_EQ(convert("", "", "same"), "same");
  EXPECT_TRUE(alpha("abc"));
  EXPECT_FALSE(alpha("ab1"));
  EXPECT_FALSE(alpha(""));
  // Whole numbers print without a decimal point, -0 prints as 0, and 1/3 is cut to four places.
  EXPECT_EQ(number_text(2.5), "2.5");
  EXPECT_EQ(number_text(3.0), "3");
  EXPECT_EQ(number_text(-0.0), "0");
  EXPECT_EQ(number_text(1.0 / 3), "0.3333");
}

// ---- with an account: I-types, indexes, commands ----

class Account : public ::testing::Test {
 protected:
  // CUST records hold name, city, a balance that its dictionary converts with MD2, phones as
  // values of field 4, and an optional date in field 5. The dictionary holds D-types that pick a
  // field with an optional conversion, and I-types with expressions. LOOP refers to itself, BROKEN
  // ends mid-expression, and ODD has type X.
  void SetUp() override {
    std::string t = (fs::temp_directory_path() / "devserver-functions-XXXXXX").string();
    ASSERT_NE(::mkdtemp(t.data()), nullptr);
    dir = t;
    account = {"TEST", dir + "/TEST", Kind::Orvane};
    std::string why;
    ASSERT_TRUE(create_account(engine, account, {{"BP", true}, {"CUST", false}}, why)) << why;
    s = std::make_unique<Session>(engine, account, "u");
    put(false, "CUST", "C1", "Ada" + FM + "Leeds" + FM + "1250" + FM + "0113" + VM + "0114");
    put(false, "CUST", "C2", "Tom" + FM + "Porto" + FM + "-875");
    put(false, "CUST", "C3", "Mei" + FM + "Leeds" + FM + "0");
    put(true, "CUST", "NAME", "D" + FM + "1");
    put(true, "CUST", "CITY", "D" + FM + "2");
    put(true, "CUST", "BAL", "D" + FM + "3" + FM + "MD2");
    put(true, "CUST", "PHONE", "D" + FM + "4");
    put(true, "CUST", "WHEN", "D" + FM + "5" + FM + "D4/");
    put(true, "CUST", "DESC", "I" + FM + "NAME : \" of \" : UPCASE(CITY)");
    put(true, "CUST", "DOUBLE", "I" + FM + "BAL * 2");
    put(true, "CUST", "BIG", "I" + FM + "IF BAL > 100 THEN \"big\" ELSE \"small\"");
    put(true, "CUST", "SECOND", "I" + FM + "@RECORD<4,2>");
    put(true, "CUST", "SHOWN", "I" + FM + "OCONV(BAL, \"MD2,$\")");
    put(true, "CUST", "LOOP", "I" + FM + "LOOP");
    put(true, "CUST", "BROKEN", "I" + FM + "NAME +");
    put(true, "CUST", "ODD", "X" + FM + "1");
  }
  void TearDown() override {
    // The session is destroyed before the directory it uses is removed.
    s.reset();
    fs::remove_all(dir);
  }
  // An ASSERT in this helper only returns from the helper, but the failure is still recorded
  // against the test.
  void put(bool dict, const std::string& file, const std::string& id, const std::string& rec) {
    int32_t h = 0, type = 0, code = 0;
    ASSERT_EQ(s->open_file(dict, file, h, type), kOk);
    ASSERT_EQ(s->write(h, 0, id, rec, code), kOk);
    s->close_file(h);
  }
  // Returns marker strings instead of failing, so tests can check that a file or record is absent.
  std::string get(bool dict, const std::string& file, const std::string& id) {
    int32_t h = 0, type = 0, code = 0;
    std::string rec;
    if (s->open_file(dict, file, h, type) != kOk) return "<no file>";
    if (s->read(h, 0, id, rec, code) != kOk) rec = "<no record>";
    s->close_file(h);
    return rec;
  }
  // A missing record reaches RecordView as the text "<no record>".
  RecordView view(const std::string& id) {
    std::shared_ptr<Store> dict;
    EXPECT_EQ(s->find_file(true, "CUST", dict), kOk);
    return RecordView(*s, dict, id, get(false, "CUST", id));
  }

  Engine engine;
  std::string dir;
  AccountInfo account;
  std::unique_ptr<Session> s;
};

// D-types give the raw field (BAL gives 1250, unconverted), F2 names field 2 directly, and @ID
// gives the id. C2 has no field 4, so SECOND is empty.
TEST_F(Account, ITypesEvaluateOverTheRecord) {
  struct Case {
    const char* id;
    const char* name;
    const char* value;
  } cases[] = {
      {"C1", "NAME", "Ada"},     {"C1", "BAL", "1250"},     {"C1", "DESC", "Ada of LEEDS"}, {"C1", "DOUBLE", "2500"},
      {"C2", "DOUBLE", "-1750"}, {"C1", "BIG", "big"},      {"C3", "BIG", "small"},         {"C1", "SECOND", "0114"},
      {"C2", "SECOND", ""},      {"C1", "SHOWN", "$12.50"}, {"C1", "F2", "Leeds"},          {"C1", "@ID", "C1"},
  };
  for (const auto& c : cases) {
    RecordView v = view(c.id);
    std::string out, why;
    EXPECT_EQ(v.value(c.name, out, why), kOk) << c.name << ": " << why;
    EXPECT_EQ(out, c.value) << c.name << " of " << c.id;
  }
  struct Bad {
    const char* name;
    const char* why;
  } bad[] = {
      {"LOOP", "nest too deeply"},
      {"BROKEN", "ends too soon"},
      {"ODD", "not a D- or I-type"},
      {"NOSUCH", "no item NOSUCH"},
  };
  for (const auto& b : bad) {
    RecordView v = view("C1");
    std::string out, why;
    EXPECT_EQ(v.value(b.name, out, why), kITypeError) << b.name;
    EXPECT_NE(why.find(b.why), std::string::npos) << b.name << ": " << why;
  }
  RecordView v = view("C1");
  std::string out, why;
  // Text times a number fails with "not a number", and division by zero fails.
  EXPECT_EQ(evaluate("\"x\" * 2", v, out, why), kITypeError);
  EXPECT_NE(why.find("not a number"), std::string::npos) << why;
  EXPECT_EQ(evaluate("1 / 0", v, out, why), kITypeError);
  // With code C, a missing record yields the id itself, so the second TRANS gives "NO".
  EXPECT_EQ(evaluate("TRANS(\"CUST\", \"C2\", 2, \"X\") : \"/\" : TRANS(\"CUST\", \"NO\", 2, \"C\")", v, out, why), kOk)
      << why;
  EXPECT_EQ(out, "Porto/NO");
  // NAME[2,2] takes 2 characters from position 2, giving "da". LEN("Leeds") is 5 and (1+2)*3 is 9,
  // so the result is "da59".
  EXPECT_EQ(evaluate("NAME[2,2] : LEN(CITY) : (1 + 2) * 3", v, out, why), kOk) << why;
  EXPECT_EQ(out, "da59");
}

// Appends field 5, day 18264, to C1 so that WHEN has a date to show.
TEST_F(Account, ReadNamedFieldThroughTheDictionary) {
  put(false, "CUST", "C1", get(false, "CUST", "C1") + FM + "18264");
  struct Case {
    const char* file;
    const char* id;
    const char* field;
    const char* value;
    int32_t error;
  } cases[] = {
      {"CUST", "C1", "BAL", "12.50", 0},
      {"CUST", "C1", "WHEN", "01/01/2018", 0},
      {"CUST", "C1", "DESC", "Ada of LEEDS", 0},
      {"CUST", "C2", "WHEN", "", 0},
      {"CUST", "NOPE", "BAL", "", kRecordNotFound},
      {"NOFILE", "C1", "BAL", "", kFileNotFound},
      {"CUST", "C1", "NOSUCH", "", kOvornfBadItem},
      {"CUST", "C1", "ODD", "", kOvornfNotDType},
  };
  for (const auto& c : cases) {
    // Arguments: a[0] receives the value, then file, lock mode, id and field name. a[5] comes back
    // "0", and a[6] carries the error status as text.
    std::vector<std::string> a = {"old", c.file, "0", c.id, c.field, "", ""};
    ASSERT_EQ(call_subroutine(*s, "-OVORNF", a), kOk);
    EXPECT_EQ(a[0], c.value) << c.file << " " << c.id << " " << c.field;
    EXPECT_EQ(a[6], std::to_string(c.error)) << c.file << " " << c.id << " " << c.field;
    EXPECT_EQ(a[5], "0");
  }
  // An invalid conversion code returns 40009 with the value left unconverted. A date code applied
  // to "Ada" returns 40008, and a non-numeric lock mode returns kBadLockMode.
  put(true, "CUST", "BADCONV", "D" + FM + "1" + FM + "QQ");
  put(true, "CUST", "NOTDATE", "D" + FM + "1" + FM + "D");
  std::vector<std::string> a = {"", "CUST", "0", "C1", "BADCONV", "", ""};
  call_subroutine(*s, "-OVORNF", a);
  EXPECT_EQ(a[6], "40009");
  EXPECT_EQ(a[0], "Ada");
  a = {"", "CUST", "0", "C1", "NOTDATE", "", ""};
  call_subroutine(*s, "-OVORNF", a);
  EXPECT_EQ(a[6], "40008");
  a = {"", "CUST", "x", "C1", "BAL", "", ""};
  call_subroutine(*s, "-OVORNF", a);
  EXPECT_EQ(a[6], std::to_string(kBadLockMode));

  // A wrong argument count is refused before the call. SWAP.ARGS exchanges its two arguments in
  // place.
  std::vector<std::string> two = {"a", "b"};
  EXPECT_EQ(call_subroutine(*s, "-OVORNF", two), kSubroutineArguments);
  EXPECT_EQ(call_subroutine(*s, "NO.SUCH.SUB", two), kSubroutineNotFound);
  EXPECT_EQ(call_subroutine(*s, "SWAP.ARGS", two), kOk);
  EXPECT_EQ(two, (std::vector<std::string>{"b", "a"}));
}

// An index must be created and then built before it can select: before creation the call gives
// kIndexNotFound, and before building it gives kIndexNotBuilt. Building ALL builds both indexes,
// so n is 2.
TEST_F(Account, IndexesSelectByValueAndListTheirValues) {
  std::string msg;
  int n = 0;
  int32_t h = 0, type = 0, code = -1;
  ASSERT_EQ(s->open_file(false, "CUST", h, type), kOk);
  EXPECT_EQ(select_index(*s, h, 1, "CITY", "Leeds", false, code), kIndexNotFound);
  ASSERT_EQ(create_index(*s, "CUST", "CITY", msg), kOk) << msg;
  ASSERT_EQ(create_index(*s, "CUST", "PHONE", msg), kOk) << msg;
  EXPECT_EQ(select_index(*s, h, 1, "CITY", "Leeds", false, code), kIndexNotBuilt);
  ASSERT_EQ(build_index(*s, "CUST", "ALL", n), kOk);
  EXPECT_EQ(n, 2);

  // code is 0 when records match and 1 when none do, which leaves the list empty. Index names
  // match regardless of case.
  ASSERT_EQ(select_index(*s, h, 1, "CITY", "Leeds", false, code), kOk);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(*s->list(1), (std::deque<std::string>{"C1", "C3"}));
  ASSERT_EQ(select_index(*s, h, 1, "city", "Nowhere", false, code), kOk);
  EXPECT_EQ(code, 1);
  EXPECT_TRUE(s->list(1)->empty());
  // With the flag true, list 2 receives the sorted index values instead of record ids.
  ASSERT_EQ(select_index(*s, h, 2, "CITY", "", true, code), kOk);
  EXPECT_EQ(*s->list(2), (std::deque<std::string>{"Leeds", "Porto"}));
  ASSERT_EQ(select_index(*s, h, 2, "PHONE", "0114", false, code), kOk);  // each value is a key
  EXPECT_EQ(*s->list(2), (std::deque<std::string>{"C1"}));
  ASSERT_EQ(select_index(*s, h, 3, "PHONE", "", false, code), kOk);  // records without a value
  EXPECT_EQ(*s->list(3), (std::deque<std::string>{"C2", "C3"}));

  // The index follows the file: a write after the build is seen at once.
  put(false, "CUST", "C4", "Ann" + FM + "Leeds");
  ASSERT_EQ(select_index(*s, h, 1, "CITY", "Leeds", false, code), kOk);
  EXPECT_EQ(s->list(1)->size(), 3u);

  std::string info;
  ASSERT_EQ(index_info(*s, h, "", info), kOk);
  EXPECT_EQ(info, "CITY" + FM + "PHONE");
  ASSERT_EQ(index_info(*s, h, "CITY", info), kOk);
  // A named index is described by its name followed by its dictionary definition.
  EXPECT_EQ(info, "CITY" + FM + "D" + FM + "1" + FM + "2");
  EXPECT_EQ(index_info(*s, h, "NOPE", info), kIndexNotFound);
  ASSERT_EQ(delete_index(*s, "CUST", "CITY", n), kOk);
  EXPECT_EQ(select_index(*s, h, 1, "CITY", "Leeds", false, code), kIndexNotFound);
  // An unknown file handle gives kFileNotOpen and list 11 gives kBadListNumber.
  EXPECT_EQ(select_index(*s, 99, 1, "PHONE", "", false, code), kFileNotOpen);
  EXPECT_EQ(select_index(*s, h, 11, "PHONE", "", false, code), kBadListNumber);
}

// Runs a command to its end, answering its questions from `answers`.
CommandResult run(CommandProcessor& cp, const std::string& command, std::vector<std::string> answers = {}) {
  // The 1 MiB output limit keeps the whole output in one block. The answers are fed in order while
  // the command asks for input; if they run out, status stays kCommandInput.
  CommandResult r = cp.execute(command, 1 << 20);
  std::string all = r.output;
  size_t k = 0;
  while (r.status == kCommandInput && k < answers.size()) {
    r = cp.reply(answers[k++], 1 << 20);
    all += r.output;
  }
  r.output = all;
  return r;
}

// Each case clears list 0 first, so a failing command's empty list is not confused with the
// previous case's list. value1 is 1 on error, and value2 is the size of list 0.
TEST_F(Account, SelectCommandsLeaveTheirLists) {
  CommandProcessor cp(*s);
  struct Case {
    const char* command;
    const char* output;
    int32_t rc;
    std::deque<std::string> list0;
  } cases[] = {
      {"SSELECT VOC WITH F1 LIKE ...F...",
       "5 records selected to select list #0.\r\n",
       0,
       {"&SAVEDLISTS&", "BP", "CUST", "DICT.DICT", "VOC"}},
      {"SELECT CUST", "3 records selected to select list #0.\r\n", 0, {"C1", "C2", "C3"}},
      {"SSELECT CUST BY.DSND NAME", "3 records selected to select list #0.\r\n", 0, {"C2", "C3", "C1"}},
      {"SELECT CUST WITH CITY = \"Leeds\"", "2 records selected to select list #0.\r\n", 0, {"C1", "C3"}},
      {"SELECT CUST WITH BAL > 100 OR NAME = Tom", "2 records selected to select list #0.\r\n", 0, {"C1", "C2"}},
      {"SELECT CUST WITH CITY = Leeds AND WITH BAL < 1", "1 record selected to select list #0.\r\n", 0, {"C3"}},
      {"SELECT CUST WITH PHONE = 0114", "1 record selected to select list #0.\r\n", 0, {"C1"}},
      {"SELECT CUST WITH PHONE", "1 record selected to select list #0.\r\n", 0, {"C1"}},
      {"SELECT CUST WITH NAME UNLIKE A...", "2 records selected to select list #0.\r\n", 0, {"C2", "C3"}},
      {"SELECT CUST WITH DESC LIKE ...LEEDS", "2 records selected to select list #0.\r\n", 0, {"C1", "C3"}},
      {"SELECT CUST WITH CITY = Nowhere", "No records selected.\r\n", 0, {}},
      {"SELECT NOFILE", "File \"NOFILE\" is not in your VOC.\r\n", 1, {}},
      {"SELECT CUST WITH NOSUCH = 1", "the dictionary has no item NOSUCH\r\n", 1, {}},
      {"COUNT CUST WITH CITY = Leeds", "2 records counted.\r\n", 0, {}},
  };
  for (const auto& c : cases) {
    s->clear_select(0);
    CommandResult r = run(cp, c.command);
    EXPECT_EQ(r.status, kCommandDone) << c.command;
    EXPECT_EQ(r.output, c.output) << c.command;
    EXPECT_EQ(r.value1, c.rc) << c.command;
    EXPECT_EQ(r.value2, static_cast<int32_t>(c.list0.size())) << c.command;
    EXPECT_EQ(*s->list(0), c.list0) << c.command;
  }
}

// SAVE.LIST stores the ids as one FM-separated record in &SAVEDLISTS&, and GET.LIST loads it into
// the numbered list. A missing list, or saving from an empty list, sets value1 to 1.
TEST_F(Account, SavedListsAndFiles) {
  CommandProcessor cp(*s);
  run(cp, "SSELECT CUST");
  CommandResult r = run(cp, "SAVE.LIST MINE FROM 0");
  EXPECT_EQ(r.output, "3 record ids saved to list \"MINE\".\r\n");
  EXPECT_EQ(get(false, "&SAVEDLISTS&", "MINE"), "C1" + FM + "C2" + FM + "C3");
  s->clear_select(0);
  r = run(cp, "GET.LIST MINE TO 4");
  EXPECT_EQ(r.output, "3 records retrieved to select list #4.\r\n");
  EXPECT_EQ(s->list_size(4), 3u);
  r = run(cp, "GET.LIST NOSUCH");
  EXPECT_EQ(r.value1, 1);
  EXPECT_EQ(r.output, "List \"NOSUCH\" not found.\r\n");
  r = run(cp, "SAVE.LIST EMPTY FROM 7");
  EXPECT_EQ(r.value1, 1);

  // In this account kind, CREATE.FILE makes a directory and a VOC entry that starts with "F". A
  // duplicate name, a name with a parent step or an unknown type fails, and nothing is created
  // outside the account.
  r = run(cp, "CREATE.FILE NOTES 19");
  EXPECT_EQ(r.value1, 0) << r.output;
  EXPECT_EQ(get(false, "VOC", "NOTES"), "F" + FM + "NOTES" + FM + "D_NOTES");
  EXPECT_TRUE(fs::is_directory(dir + "/TEST/NOTES"));
  EXPECT_EQ(run(cp, "CREATE.FILE NOTES").value1, 1);
  EXPECT_EQ(run(cp, "CREATE.FILE ../ESCAPE 1").value1, 1);
  EXPECT_FALSE(fs::exists(dir + "/ESCAPE"));
  EXPECT_EQ(run(cp, "CREATE.FILE X BOGUS").value1, 1);

  r = run(cp, "NOSUCHVERB a b");
  EXPECT_EQ(r.output, "Verb \"NOSUCHVERB\" is not in your VOC.\r\n");
  EXPECT_EQ(r.value1, 1);
  // Paragraph lines starting with * are skipped. A paragraph that calls itself is stopped with
  // value1 1.
  put(false, "VOC", "TWICE", "PA" + FM + "DISPLAY one" + FM + "* a comment" + FM + "DISPLAY two");
  r = run(cp, "TWICE");
  EXPECT_EQ(r.output, "one\r\ntwo\r\n");
  put(false, "VOC", "SELF", "PA" + FM + "SELF");
  r = run(cp, "SELF");
  EXPECT_EQ(r.value1, 1);
  EXPECT_NE(r.output.find("Command stopped"), std::string::npos);
}

// CLEAR.FILE pauses at its prompt, and resume without an answer keeps it waiting. "n" declines and
// value1 is 1, and any reply after the command is done gives kNoCommand.
TEST_F(Account, ClearFileAsksFirstAndQueuedInputAnswers) {
  CommandProcessor cp(*s);
  CommandResult r = cp.execute("CLEAR.FILE CUST", 4096);
  EXPECT_EQ(r.status, kCommandInput);
  EXPECT_EQ(r.output, "Clear file CUST (3 records)? (Y/N) ");
  EXPECT_EQ(cp.resume(4096).status, kCommandInput);  // nothing more until it is answered
  r = cp.reply("n\n", 4096);
  EXPECT_EQ(r.status, kCommandDone);
  EXPECT_EQ(r.output, "\r\nFile CUST not cleared.\r\n");
  EXPECT_EQ(r.value1, 1);
  EXPECT_NE(get(false, "CUST", "C1"), "<no record>");
  EXPECT_EQ(cp.reply("Y", 4096).status, kNoCommand);

  // Queued input answers the prompt without pausing, and the answer is echoed after it.
  s->queue_input("Y");
  r = cp.execute("CLEAR.FILE CUST", 4096);
  EXPECT_EQ(r.status, kCommandDone);
  EXPECT_EQ(r.output, "Clear file CUST (3 records)? (Y/N) Y\r\nFile CUST cleared.\r\n");
  EXPECT_EQ(get(false, "CUST", "C1"), "<no record>");

  // cancel ends a waiting command without clearing anything, and a second cancel finds no command.
  r = cp.execute("CLEAR.FILE DICT CUST", 4096);
  ASSERT_EQ(r.status, kCommandInput);
  EXPECT_EQ(cp.cancel(), kOk);
  EXPECT_FALSE(cp.active());
  EXPECT_EQ(cp.cancel(), kNoCommand);
  EXPECT_NE(get(true, "CUST", "NAME"), "<no record>");
}

TEST_F(Account, LongOutputComesInBlocks) {
  std::string prog;
  // Builds 400 program lines joined by FM, with no mark before the first line.
  for (int i = 1; i <= 400; ++i) prog += (i > 1 ? FM : "") + "      CRT " + std::to_string(i);
  put(false, "BP", "LONG", prog);
  CommandProcessor cp(*s);
  // Each listed line is "nnnn: " plus the program line and CRLF, about 19 to 21 bytes, so roughly
  // 8,300 bytes in all. With a 1000-byte limit that needs more than five full blocks of exactly
  // 1000 bytes, then a shorter last block with kCommandDone.
  CommandResult r = cp.execute("CT BP LONG", 1000);
  std::string all;
  int blocks = 0;
  while (r.status == kCommandMore) {
    EXPECT_EQ(r.output.size(), 1000u);
    all += r.output;
    ++blocks;
    r = cp.resume(1000);
  }
  ASSERT_EQ(r.status, kCommandDone);
  EXPECT_LE(r.output.size(), 1000u);
  all += r.output;
  EXPECT_GT(blocks, 5);
  EXPECT_NE(all.find("0001:       CRT 1\r\n"), std::string::npos);
  EXPECT_NE(all.find("0400:       CRT 400\r\n"), std::string::npos);
  EXPECT_EQ(cp.resume(1000).status, kNoCommand);
}

}  // namespace
