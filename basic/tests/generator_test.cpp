// Random valid programs: each must parse without a problem, nest its nodes and come back byte
// for byte. The generator writes every block form, labels and jumps, clauses on one line and as
// blocks, in random case, spacing and line ends.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "basic/format.h"
#include "basic/tests/support.h"
#include "basic/tree.h"

namespace penlow::basic {
namespace {

// Writes random programs from a seeded mt19937, so each seed rebuilds the same text and a failing
// seed can be replayed. labels_ counts every label a jump has used, so that Program can define
// each one at the end.
class Generator {
 public:
  explicit Generator(uint32_t seed) : rng_(seed) {}

  // Resets the output and the label count, so one generator can give several programs. It picks
  // one line end for the whole program and writes 1 to 12 top-level statements. STOP keeps control
  // from falling into the label routines after them.
  std::string Program() {
    out_.clear();
    labels_ = 0;
    end_ = Pick({"\n", "\r\n", "\r"});
    const int n = Range(1, 12);
    for (int i = 0; i < n; ++i) Statement(0);
    Line("STOP");
    // The labels jumped to, each defined once.
    for (int i = 0; i < labels_; ++i) {
      // LabelName gives "1000" for i = 0, "L1" for 1 and "1003" for 3. Listing ":" twice makes a
      // colon with no space two times in three. A label may carry its RETURN on the same line.
      Line(LabelName(i) + Pick({":", ": ", ":"}) + Pick({"", " RETURN"}));
      Line("RETURN");
    }
    return out_;
  }

 private:
  // Both ends are inclusive, so Range(1, 12) can give 1 or 12.
  int Range(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  // Options are equally likely, so a repeated entry weights its choice. Sp gives a single space
  // half the time.
  std::string Pick(std::initializer_list<const char*> options) {
    std::vector<const char*> v(options);
    return v[static_cast<size_t>(Range(0, static_cast<int>(v.size()) - 1))];
  }
  // Lower-cases one time in four. Only A to Z move by 32, so "BEGIN CASE" becomes "begin case" and
  // the space stays.
  std::string Kw(std::string word) {
    if (Range(0, 3) == 0)
      for (char& c : word) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return word;
  }
  std::string Sp() { return Pick({" ", " ", "  ", "\t"}); }
  // Three spaces per depth, the default indent. The formatter test's indent of 4 therefore changes
  // most nested lines.
  std::string Indent(int depth) { return std::string(static_cast<size_t>(depth) * 3, ' '); }
  void Line(const std::string& s) { out_ += s + end_; }

  // Numbered labels every third time, names otherwise.
  static std::string LabelName(int i) { return (i % 3 == 0 ? "100" : "L") + std::to_string(i); }

  // Includes dotted, underscored and % names. NEXT.ONE starts with a keyword.
  std::string Name() { return Pick({"X", "Y", "REC", "TOTAL", "A.B", "CUST_ID", "I", "N%", "NEXT.ONE"}); }

  std::string Expr(int depth) {
    // Past depth 3 only leaves (number, name, string) can come, which bounds the recursion. Below
    // that, 9 forms including unary minus.
    switch (depth > 3 ? Range(0, 2) : Range(0, 8)) {
      case 0: return std::to_string(Range(0, 999));
      case 1: return Name();
      case 2: return Pick({"'a'", "\"b c\"", "\\d\\", "''"});
      case 3:
        return Expr(depth + 1) + Sp() +
               Pick({"+", "-", "*", "/", ":", "=", "#", "<>", "<=", ">=", "AND", "OR", "EQ", "**"}) + Sp() +
               Expr(depth + 1);
      case 4: return "(" + Expr(depth + 1) + ")";
      // A dynamic-array extract with one, two or three positions, such as X<3,2>.
      case 5: return Name() + "<" + std::to_string(Range(1, 9)) + Pick({"", ",2", ",2,3"}) + ">";
      case 6:
        return Pick({"LEN", "TRIM", "UPCASE", "FIELD", "OCONV"}) + "(" + Expr(depth + 1) + ", " + Expr(depth + 1) + ")";
      case 7: return Name() + "[" + std::to_string(Range(1, 9)) + ", 2]";
      default: return "-" + Expr(depth + 1);
    }
  }

  // One-line statements. Case 4 takes a fresh label number, and Program later defines it.
  std::string Simple() {
    switch (Range(0, 9)) {
      case 0: return Name() + Sp() + "=" + Sp() + Expr(0);
      case 1: return Kw("PRINT") + " " + Expr(0) + Pick({"", ":", ","});
      case 2: return Kw("CRT") + " " + Expr(0);
      case 3: return Name() + "<1," + std::to_string(Range(1, 5)) + "> = " + Expr(0);
      case 4: return Kw("GOSUB") + " " + LabelName(labels_++);
      case 5: return Kw("CALL") + " " + Pick({"SUB.A", "*GLOBAL", "@HANDLER"}) + "(" + Expr(0) + ", MAT ARR)";
      case 6: return Name() + " += 1";
      case 7: return Kw("NULL");
      case 8: return Kw("EXECUTE") + " 'LIST X' " + Kw("CAPTURING") + " OUT";
      default:
        return Kw("LOCATE") + " " + Expr(0) + " " + Kw("IN") + " L<1> " + Kw("SETTING") + " P " + Kw("ELSE") + " " +
               Kw("NULL");
    }
  }

  void Statement(int depth) {
    const std::string in = Indent(depth);
    // Past depth 4 form 0 is forced, a plain statement, which ends nesting. Forms 0, 10 and 11 all
    // reach the default, so a plain statement comes 3 times in 12.
    const int form = depth > 4 ? 0 : Range(0, 11);
    switch (form) {
      case 1:  // IF block, with or without ELSE
        Line(in + Kw("IF") + " " + Expr(0) + " " + Kw("THEN") + Pick({"", " ;* why"}));
        Body(depth);
        if (Range(0, 1)) {
          Line(in + Kw("END") + " " + Kw("ELSE"));
          Body(depth);
        }
        Line(in + Kw("END"));
        break;
      case 2: Line(in + Kw("IF") + " " + Expr(0) + " " + Kw("THEN") + " " + Simple() + Pick({"", " ELSE NULL"})); break;
      case 3: {
        const std::string v = Pick({"I", "J", "K"});
        Line(in + Kw("FOR") + " " + v + " = 1 " + Kw("TO") + " " + Expr(0) + Pick({"", " STEP 2", " WHILE X"}));
        Body(depth);
        // NEXT names the loop variable half the time. Otherwise it is bare or has a trailing
        // blank, which the round trip must keep.
        Line(in + Kw("NEXT") + (Range(0, 1) ? " " + v : Pick({"", " "})));
        break;
      }
      case 4:
        Line(in + Kw("LOOP"));
        Body(depth);
        Line(in + Kw(Range(0, 1) ? "WHILE" : "UNTIL") + " " + Expr(0) + " " + Kw("DO"));
        Body(depth);
        Line(in + Kw("REPEAT"));
        break;
      case 5:
        Line(in + Kw("BEGIN CASE"));
        // Up to three CASE lines, written one level in with literal spaces. Their bodies use depth
        // + 1, so Body writes them a level deeper still.
        for (int i = Range(0, 3); i > 0; --i) {
          Line(in + "   " + Kw("CASE") + " " + Expr(0));
          Body(depth + 1);
        }
        Line(in + Kw("END CASE"));
        break;
      case 6:
        Line(in + Kw("READ") + " REC " + Kw("FROM") + " F, ID " + Kw("THEN"));
        Body(depth);
        Line(in + Kw("END") + " " + Kw("ELSE"));
        Body(depth);
        Line(in + Kw("END"));
        break;
      case 7: Line(in + Pick({"* note", "! bang", "REM remark", ""})); break;
      case 8: Line(in + Simple() + " ; " + Simple() + Pick({"", " ;* tail"})); break;
      case 9:
        // ON GOSUB takes two consecutive label numbers, and both are counted so both get defined.
        Line(in + Kw("ON") + " X " + Kw("GOSUB") + " " + LabelName(labels_) + ", " + LabelName(labels_ + 1));
        labels_ += 2;
        break;
      default: Line(in + Simple());
    }
  }

  void Body(int depth) {
    // Zero to three statements one level deeper. Zero leaves an empty block.
    for (int i = Range(0, 3); i > 0; --i) Statement(depth + 1);
  }

  std::mt19937 rng_;
  std::string out_;
  std::string end_;
  int labels_ = 0;
};

// For 400 seeds, with default options: no problems reported, Unparse equals the source byte for
// byte, and the tree nests properly.
TEST(Generator, RandomProgramsParseCleanAndComeBack) {
  Options o;
  for (uint32_t seed = 1; seed <= 400; ++seed) {
    Generator g(seed);
    const std::string program = g.Program();
    const Tree t = Parse(program, o);
    ASSERT_EQ(testing::Reported(t), "") << "seed " << seed << "\n" << program;
    ASSERT_EQ(Unparse(t), program) << "seed " << seed;
    ASSERT_EQ(testing::Misnested(t), "") << "seed " << seed << "\n" << program;
  }
}

// Every line without its leading blanks, line ends included.
std::string Unindented(std::string_view text) {
  // start is true at the beginning and after each CR or LF. Blanks are dropped only while it
  // holds. "  A\r\n\tB" becomes "A\r\nB".
  std::string out;
  bool start = true;
  for (char c : text) {
    if (start && (c == ' ' || c == '\t')) continue;
    start = c == '\n' || c == '\r';
    out += c;
  }
  return out;
}

// The formatter over the same programs: only blanks at line starts change, a second run changes
// nothing, and the result reads as the same program.
TEST(Generator, FormattingChangesOnlyIndentation) {
  // Margin 2 and indent 4 differ from the generator's 0 and 3, so most lines move. The sum over
  // 200 seeds must pass 1000 to show the formatter did real work.
  Options o;
  FormatStyle style;
  style.margin = 2;
  style.indent = 4;
  int changed = 0;
  for (uint32_t seed = 1; seed <= 200; ++seed) {
    const std::string program = Generator(seed).Program();
    const Formatted once = Format(Parse(program, o), style);
    ASSERT_EQ(Unindented(once.text), Unindented(program)) << "seed " << seed;
    const Formatted twice = Format(Parse(once.text, o), style);
    ASSERT_EQ(twice.text, once.text) << "seed " << seed << "\n" << once.text;
    EXPECT_EQ(twice.changed, 0);
    ASSERT_EQ(testing::Reported(Parse(once.text, o)), "") << "seed " << seed;
    changed += once.changed;
  }
  EXPECT_GT(changed, 1000);
}

}  // namespace
}  // namespace penlow::basic
