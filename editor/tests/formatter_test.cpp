// The local re-indenter: a table of small programs and what they become, the settings, and a
// real program that a second run leaves as it is.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "editor/core/format_command.h"
#include "editor/core/formatter.h"

namespace fs = std::filesystem;

namespace penlow {
namespace {

// Source lines joined with LF; the expected text with "|" for each column that is a space
// in front of the statement, to keep the table readable.
std::string Lines(std::initializer_list<std::string_view> lines) {
  std::string s;
  for (std::string_view l : lines) {
    s += l;
    s += '\n';
  }
  return s;
}

struct Case {
  const char* name;
  std::string in;
  std::string out;
};

TEST(FormatSource, KeywordRulesAtMarginSevenStepThree) {
  const std::string m7(7, ' '), m10(10, ' '), m13(13, ' ');
  const Case cases[] = {
      {"if then block", Lines({"IF X THEN", "PRINT 1", "END"}), Lines({m7 + "IF X THEN", m10 + "PRINT 1", m7 + "END"})},
      {"end else reopens", Lines({"IF X THEN", "A=1", "END ELSE", "B=2", "END"}),
       Lines({m7 + "IF X THEN", m10 + "A=1", m7 + "END ELSE", m10 + "B=2", m7 + "END"})},
      {"begin case", Lines({"BEGIN CASE", "CASE X=1", "PRINT 1", "CASE 1", "PRINT 2", "END CASE", "Y=1"}),
       Lines({m7 + "BEGIN CASE", m10 + "CASE X=1", m13 + "PRINT 1", m10 + "CASE 1", m13 + "PRINT 2", m7 + "END CASE",
              m7 + "Y=1"})},
      {"for next", Lines({"FOR I=1 TO 10", "PRINT I", "NEXT I"}),
       Lines({m7 + "FOR I=1 TO 10", m10 + "PRINT I", m7 + "NEXT I"})},
      {"one-line for", Lines({"FOR I=1 TO 3; NEXT I", "X=1"}), Lines({m7 + "FOR I=1 TO 3; NEXT I", m7 + "X=1"})},
      {"loop until do", Lines({"LOOP", "X=X+1", "UNTIL X>5 DO", "PRINT X", "REPEAT", "Y"}),
       Lines({m7 + "LOOP", m10 + "X=X+1", m7 + "UNTIL X>5 DO", m10 + "PRINT X", m7 + "REPEAT", m7 + "Y"})},
      {"until repeat ends the loop", Lines({"LOOP", "X=1", "UNTIL X REPEAT", "Y=1"}),
       Lines({m7 + "LOOP", m10 + "X=1", m7 + "UNTIL X REPEAT", m7 + "Y=1"})},
      {"one-line loop", Lines({"LOOP X=1 REPEAT", "Y"}), Lines({m7 + "LOOP X=1 REPEAT", m7 + "Y"})},
      {"read else", Lines({"READ R FROM F,ID ELSE", "R=''", "END"}),
       Lines({m7 + "READ R FROM F,ID ELSE", m10 + "R=''", m7 + "END"})},
      {"readu locked", Lines({"READU R FROM F,ID LOCKED", "X", "END"}),
       Lines({m7 + "READU R FROM F,ID LOCKED", m10 + "X", m7 + "END"})},
      {"open then", Lines({"OPEN 'X' TO F THEN", "Y", "END"}),
       Lines({m7 + "OPEN 'X' TO F THEN", m10 + "Y", m7 + "END"})},
      {"comment lines start in column 1", Lines({"IF X THEN", "* note", "! bang", "END"}),
       Lines({m7 + "IF X THEN", "* note", "! bang", m7 + "END"})},
      {"trailing comment does not hide THEN", Lines({"IF X THEN ;* why", "Y", "END"}),
       Lines({m7 + "IF X THEN ;* why", m10 + "Y", m7 + "END"})},
      {"numeric label", Lines({"100 PRINT X"}), Lines({"100    PRINT X"})},
      {"short labelled statement", Lines({"10 X"}), Lines({"10     X"})},
      {"colon label", Lines({"MAIN: X = 1"}), Lines({"MAIN:  X = 1"})},
      {"label alone", Lines({"900:"}), Lines({"900:"})},
      {"unindented starters", Lines({"SUBROUTINE S(A)", "PROGRAM P", "$INCLUDE X", "IF A THEN", "$INSERT Y", "END"}),
       Lines({"SUBROUTINE S(A)", "PROGRAM P", "$INCLUDE X", m7 + "IF A THEN", "$INSERT Y", m7 + "END"})},
      {"lower-case keywords only indent", Lines({"if x then", "y", "end"}),
       Lines({m7 + "if x then", m7 + "y", m7 + "end"})},
      {"case-blind search after ;", Lines({"x = 1; for i = 1 to 3", "y", "z; next i", "w"}),
       Lines({m7 + "x = 1; for i = 1 to 3", m10 + "y", m10 + "z; next i", m7 + "w"})},
      {"substring rule: FORMAT counts as FOR", Lines({"Y = 1; FORMAT = 2", "Z"}),
       Lines({m7 + "Y = 1; FORMAT = 2", m10 + "Z"})},
      {"stray END", Lines({"END", "X"}), Lines({"    END", m7 + "X"})},
      {"blank lines stay blank", Lines({"A", "   ", "", "B"}), Lines({m7 + "A", "", "", m7 + "B"})},
      {"lines are trimmed first", Lines({"      IF X THEN   ", "  Y"}), Lines({m7 + "IF X THEN", m10 + "Y"})},
      // A line of only a trailing-comment form keeps its text and does not move the level.
      {"comment-only after ;", Lines({"IF X THEN", ";* note", "Y", "END"}),
       Lines({m7 + "IF X THEN", ";* note", m10 + "Y", m7 + "END"})},
      // A comment's first word may end with a colon; it is still a comment, kept byte for byte.
      {"comment with a colon word", Lines({"*$Id: EM,v 1.2 2001/01/01", "!note: x  y", "X"}),
       Lines({"*$Id: EM,v 1.2 2001/01/01", "!note: x  y", m7 + "X"})},
      // A continued expression starts with ":"; only a name before the colon makes a label.
      {"continuation is not a label", Lines({"X = 'A'", ": 'B'", ":Y", "Z"}),
       Lines({m7 + "X = 'A'", m7 + ": 'B'", m7 + ":Y", m7 + "Z"})},
      {"dotted label", Lines({"CUST.UPDATE: X"}), Lines({"CUST.UPDATE: X"})},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatText(c.in, {}, "\n"), c.out) << c.name;
}

TEST(FormatSource, LevelsBelowZeroPlaceTheLineAtColumnOne) {
  FormatOptions o{2, 3};
  EXPECT_EQ(FormatText("END CASE\nX\nNEXT\nY\n", o, "\n"), "END CASE\n  X\nNEXT\n  Y\n");
  FormatOptions zero{0, 0};
  EXPECT_EQ(FormatText("IF X THEN\n100 Y\n", zero, "\n"), "IF X THEN\n100 Y\n");
}

TEST(FormatSource, LineEndsAndTheLastLine) {
  // CR LF by default; a text's closing line end starts no extra line, so a second run adds none.
  EXPECT_EQ(FormatText("A\r\nB\r\n", {}), "       A\r\n       B\r\n");
  // Every line keeps its own end; a last line without one takes the text's first.
  EXPECT_EQ(FormatText("A\rB", {}, "\n"), "       A\r       B\r");
  EXPECT_EQ(FormatText("A\nB\r\nC\rD", {}, "\r\n"), "       A\n       B\r\n       C\r       D\n");
  EXPECT_EQ(FormatText("A", {}, "\n"), "       A\n");
  EXPECT_EQ(FormatText("", {}), "");
  EXPECT_EQ(FormatText("\n\n", {}, "\n"), "\n\n");
}

TEST(FormatSource, SettingsFallBackAndAreBounded) {
  struct {
    const char* margin;
    const char* indent;
    int m, i;
  } table[] = {
      {"", "", 7, 3},
      {"abc", "4", 7, 4},
      {"5", "x1", 5, 3},
      {" 9 ", "2", 9, 2},
      {"2.5", "3.5", 2, 4},  // rounded to even, as the settings' numbers are
      {"99999999", "-4", kMaxFormatColumns, 0},
      {"1e2", "+2", 100, 2},
  };
  for (const auto& t : table) {
    FormatOptions o = FormatOptionsFromSettings(t.margin, t.indent);
    EXPECT_EQ(o.Margin, t.m) << t.margin;
    EXPECT_EQ(o.Indent, t.i) << t.indent;
  }
}

std::string ReadFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// A real program grown to 2,000 lines: formatting keeps every line's text, and a second run
// changes nothing.
TEST(FormatSource, RealProgramIsKeptAndIdempotent) {
  std::string one = ReadFile(fs::path(PENLOW_TEST_DATA) / "ledger.bas");
  ASSERT_FALSE(one.empty());
  std::string program;
  for (int copy = 0; SplitLines(program).size() < 2000; ++copy) program += one;
  std::vector<std::string_view> in = SplitLines(program);
  ASSERT_GE(in.size(), 2000u);

  std::string once = FormatText(program, {});
  std::string twice = FormatText(once, {});
  EXPECT_EQ(once, twice);
  std::vector<std::string_view> out = SplitLines(once);
  ASSERT_EQ(out.size(), in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    auto trim = [](std::string_view s) {
      while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
      return s;
    };
    if (!in[i].empty() && std::isdigit(static_cast<unsigned char>(in[i][0]))) continue;  // a label's spaces grow
    EXPECT_EQ(trim(out[i]), trim(in[i])) << "line " << i;
  }
}

class FormatCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "penlow-format-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // Runs the command with the given standard input; fills out and err.
  int Run(const std::vector<std::string>& args, const std::string& input = {}) {
    std::FILE* in = ::tmpfile();
    std::FILE* o = ::tmpfile();
    std::FILE* e = ::tmpfile();
    std::fwrite(input.data(), 1, input.size(), in);
    std::rewind(in);
    int rc = RunFormatCommand(args, in, o, e);
    out_ = Slurp(o);
    err_ = Slurp(e);
    std::fclose(in);
    std::fclose(o);
    std::fclose(e);
    return rc;
  }
  static std::string Slurp(std::FILE* f) {
    std::rewind(f);
    std::string s;
    char b[4096];
    size_t n;
    while ((n = std::fread(b, 1, sizeof b, f)) > 0) s.append(b, n);
    return s;
  }
  fs::path dir_;
  std::string out_, err_;
};

TEST_F(FormatCommand, StandardInputFilesAndInPlace) {
  EXPECT_EQ(Run({"--margin", "2", "--indent", "4"}, "IF X THEN\nY\nEND\n"), 0) << err_;
  EXPECT_EQ(out_, "  IF X THEN\n      Y\n  END\n");
  EXPECT_EQ(Run({}, "IF X THEN\rY\rEND\r"), 0) << err_;  // CR-only ends stay CR
  EXPECT_EQ(out_, "       IF X THEN\r          Y\r       END\r");

  fs::path a = dir_ / "A.bas", b = dir_ / "B.bas";
  std::ofstream(a, std::ios::binary) << "IF X THEN\r\nY\r\nEND\r\n";  // keeps its CR LF
  std::ofstream(b, std::ios::binary) << "FOR I=1 TO 2\nNEXT I\n";
  fs::permissions(b, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(Run({a.string(), b.string()}), 0) << err_;
  EXPECT_EQ(out_, "       IF X THEN\r\n          Y\r\n       END\r\n       FOR I=1 TO 2\n       NEXT I\n");
  EXPECT_EQ(ReadFile(a), "IF X THEN\r\nY\r\nEND\r\n");  // untouched without -i

  EXPECT_EQ(Run({"-i", a.string(), b.string()}), 0) << err_;
  EXPECT_EQ(out_, "");
  EXPECT_EQ(ReadFile(a), "       IF X THEN\r\n          Y\r\n       END\r\n");
  EXPECT_EQ(fs::status(b).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  for (const auto& entry : fs::directory_iterator(dir_))
    EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
}

TEST_F(FormatCommand, WrongArgumentsAndUnreadableFiles) {
  struct {
    std::vector<std::string> args;
    const char* says;
  } wrong[] = {
      {{"--margin"}, "--margin needs a number of columns"},
      {{"--indent", "x"}, "--indent takes a whole number from 0 to 1000, not \"x\""},
      {{"--margin", "-1"}, "not \"-1\""},
      {{"--margin", "1001"}, "not \"1001\""},
      {{"--bogus"}, "unknown argument \"--bogus\""},
      {{"-i"}, "-i needs at least one FILE"},
  };
  for (const auto& w : wrong) {
    EXPECT_EQ(Run(w.args), 2) << w.says;
    EXPECT_NE(err_.find(w.says), std::string::npos) << err_;
  }

  // A missing file and a folder are named; the good file between them is still formatted.
  fs::path good = dir_ / "G.bas";
  std::ofstream(good) << "X\n";
  EXPECT_EQ(Run({(dir_ / "missing.bas").string(), good.string(), dir_.string()}), 1);
  EXPECT_EQ(out_, "       X\n");
  EXPECT_NE(err_.find("cannot read " + (dir_ / "missing.bas").string() + ": No such file"), std::string::npos) << err_;
  EXPECT_NE(err_.find("cannot read " + dir_.string() + ": Is a directory"), std::string::npos) << err_;

  EXPECT_EQ(Run({"--help"}), 0);
  EXPECT_NE(out_.find("usage: penlow --format"), std::string::npos);
}

}  // namespace
}  // namespace penlow
