// "Zelref.txt" read into the language's lists, and lines coloured by the language.
#include "editor/core/syntax.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace penlow {
namespace {

TEST(SyntaxFile, HeadersRestartTheirListsAndTheFieldAfterAHeaderIsAnEntry) {
  struct Case {
    const char* content;
    const char* comments;
    const char* delimiters;
    const char* keywords;
  };
  const Case cases[] = {
      {"ignored\n**COMMENTS\n*\n!\n**KEYWORDS\nPRINT, END\n**DELIMITERS\n\\\n", "*\n!", "\"\n'\n\\", "PRINT\nEND"},
      // A header met again drops what its list held.
      {"**KEYWORDS\nA\nB\n**KEYWORDS\nC\n", "", "", "C"},
      // The field right after a header is an entry, even a header; later fields stay with the
      // first section.
      {"**COMMENTS\n**KEYWORDS\nREM\n", "**KEYWORDS\nREM", "", ""},
      // No delimiter entries: not even the two quotes.
      {"**COMMENTS\n*\n", "*", "", ""},
      {"**KEYWORDS\n\"QUOTED, STILL ONE\", LAST\n", "", "", "QUOTED, STILL ONE\nLAST"},
  };
  for (const Case& c : cases) {
    SyntaxDefinition d = ParseSyntaxDefinition(c.content);
    EXPECT_TRUE(d.usable()) << c.content;
    EXPECT_EQ(d.lists.comments, c.comments) << c.content;
    EXPECT_EQ(d.lists.delimiters, c.delimiters) << c.content;
    EXPECT_EQ(d.lists.keywords, c.keywords) << c.content;
  }
}

TEST(SyntaxFile, AHeaderAsTheLastFieldOrAMissingFileGivesNoLanguage) {
  SyntaxDefinition d = ParseSyntaxDefinition("**KEYWORDS\nPRINT\n**COMMENTS\n");
  EXPECT_FALSE(d.usable());
  EXPECT_NE(d.problem.find("**COMMENTS"), std::string::npos);
  EXPECT_TRUE(d.lists.keywords.empty());
  SyntaxDefinition missing = ReadSyntaxDefinition("/nonexistent/Zelref.txt");
  EXPECT_FALSE(missing.usable());
  EXPECT_NE(missing.problem.find("/nonexistent/Zelref.txt"), std::string::npos);
}

TEST(SyntaxFile, TheShippedFileDefinesTheLanguage) {
  SyntaxDefinition d = ReadSyntaxDefinition(std::filesystem::path(PENLOW_DATA_DIR) / kSyntaxFile);
  ASSERT_TRUE(d.usable()) << d.problem;
  Language l(d.lists);
  for (const char* k : {"PRINT", "END", "READV", "OCONV", "LOCATE", "@AM"}) EXPECT_TRUE(l.IsKeyword(k)) << k;
  EXPECT_FALSE(l.IsKeyword("print"));
  EXPECT_EQ(d.lists.delimiters.substr(0, 4), "\"\n'\n");
}

TEST(SyntaxColouring, KeywordsOfEveryLengthAndFirstByte) {
  const std::string longest(40, 'K');  // past the lengths that have a group of their own
  const std::string high = "\xe9T\xc9";
  Language l(SyntaxLists{"*", "\"", "X\n" + longest + "\n" + high + "\nEND\nEND\nENDCASE\n@AM"});
  for (const std::string& k :
       {std::string("X"), longest, high, std::string("END"), std::string("ENDCASE"), std::string("@AM")})
    EXPECT_TRUE(l.IsKeyword(k)) << k;
  for (const std::string& w : {std::string("Y"), std::string(41, 'K'), std::string(39, 'K'), std::string("EN"),
                               std::string("ENDCAS"), std::string("\xe9T"), std::string(""), std::string("@A")})
    EXPECT_FALSE(l.IsKeyword(w)) << w;
  EXPECT_FALSE(Language().IsKeyword("END"));
}

// One letter per byte: . default, k keyword, o operator, c comment, s string, n number, m mark.
std::string Styles(const Language& l, std::string_view line) {
  std::vector<SyntaxStyle> styles;
  l.StyleLine(line, &styles);
  std::string out;
  for (SyntaxStyle s : styles) out += ".kocs.nm"[s];
  return out;
}

TEST(SyntaxColouring, LinesToStyles) {
  Language l(SyntaxLists{"*\n!\nREM", "\"\n'\n\\", "PRINT\nEND\nIF\nTHEN\nREMOVE"});
  struct Case {
    const char* line;
    const char* styles;
  };
  const Case cases[] = {
      {"PRINT X", "kkkkk.."},
      {"print X", "......."},  // keywords are case-sensitive
      {"PRINTER", "......."},  // whole words only
      {"* a comment", "ccccccccccc"},
      {"   ! also", "...cccccc"},
      {"REM note", "cccccccc"},
      {"REMOVE X", "kkkkkk.."},            // "REM" must end its word
      {"X = A * B", "..o...o.."},          // "*" inside a statement multiplies
      {"X = 1; * note", "..o.no.cccccc"},  // after ";" a statement starts again
      {"PRINT \"a 'b'\"", "kkkkk.sssssss"},
      {"PRINT 'say \"hi\"'", "kkkkk.ssssssssss"},
      {"PRINT \\x\\", "kkkkk.sss"},
      {"PRINT \"open", "kkkkk.sssss"},  // a string runs to the line's end at most
      {"IF X THEN PRINT \"*\" ; END", "kk...kkkk.kkkkk.sss.o.kkk"},
      // Marks stand out in strings, comments and plain text alike.
      {"PRINT \"a\xFD"
       "b\xFC\"",
       "kkkkk.ssmsms"},
      {"* x\xFB", "cccm"},
      {"X\xFEY\xFF", ".m.m"},
      {"X = \"\xFA\"", "..o.sss"},  // 0xFA is a letter, not a mark
  };
  for (const Case& c : cases) EXPECT_EQ(Styles(l, c.line), c.styles) << c.line;
}

TEST(SyntaxColouring, WithoutDelimitersNothingIsAString) {
  Language l(SyntaxLists{"*", "", "PRINT"});
  EXPECT_EQ(Styles(l, "PRINT \"A\""), "kkkkk....");
}

}  // namespace
}  // namespace penlow
