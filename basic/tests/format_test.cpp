// The formatter on a program with every block form: the depth each line gets, and the lines it
// keeps as written.
#include <gtest/gtest.h>

#include "basic/format.h"
#include "basic/tests/support.h"

namespace penlow::basic {
namespace {

using testing::Lines;

TEST(Format, LinesTakeTheDepthOfTheirBlocks) {
  const std::string source = Lines({
      "IF X",
      "THEN",
      "A = 1",
      "END ELSE",
      "* a note",
      "B = 2 ; IF C THEN FOR I = 1 TO 3",
      "PRINT I",
      "NEXT I",
      "END",
      "BEGIN CASE",
      "CASE X = 1",
      "LOOP",
      "WHILE READNEXT ID DO",
      "REPEAT",
      "END CASE",
      "100 PRINT 'label lines stay'",
      "CALL SUB(A,",
      "          B)",
      "#ifdef X",
      "Y = 1",
      "#else",
      "      Y = 2",
      "#endif",
  });
  const std::string expected = Lines({
      "IF X",
      "THEN",
      "   A = 1",
      "END ELSE",
      "   * a note",
      "   B = 2 ; IF C THEN FOR I = 1 TO 3",
      "      PRINT I",
      "   NEXT I",
      "END",
      "BEGIN CASE",
      "   CASE X = 1",
      "      LOOP",
      "         WHILE READNEXT ID DO",
      "      REPEAT",
      "END CASE",
      "100 PRINT 'label lines stay'",
      "CALL SUB(A,",
      "          B)",
      "#ifdef X",
      "Y = 1",
      "#else",
      "      Y = 2",
      "#endif",
  });
  const Formatted f = Format(Parse(source), {});
  EXPECT_EQ(f.text, expected);
  EXPECT_EQ(f.lines, 23);
  EXPECT_EQ(f.changed, 9);
  // Comments kept where they stand when the style says so; CR LF and a last line without an end.
  FormatStyle keep;
  keep.keep_comments = true;
  keep.margin = 2;
  EXPECT_EQ(Format(Parse("IF X THEN\r\n* note\r\nY = 1\r\nEND"), keep).text,
            "  IF X THEN\r\n* note\r\n     Y = 1\r\n  END");
}

}  // namespace
}  // namespace penlow::basic
