/*
 * Tests the RTF-to-HTML converter through its public result: each case converts a small RTF string
 * and compares only the HTML body against the exact expected markup, with formatting shown as
 * inline style spans. Input that is not RTF must be refused with a non-empty error. The shipped
 * ReadMe is also converted whole and checked for its text, for the absence of font-table content
 * and for leaked control words.
 */
#include "editor/core/rtf.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace penlow {
namespace {

// Converts one RTF string and returns only its HTML body; a failed conversion is reported with the
// converter's own error, but the body is still returned so the case also fails on its comparison.
std::string Body(std::string_view rtf) {
  RtfResult r = RtfToHtml(rtf);
  EXPECT_TRUE(r.ok) << r.error;
  return std::string(RtfHtmlBody(r.html));
}

TEST(EditorRtf, ToRichText) {
  struct Case {
    const char* what;
    const char* rtf;
    const char* body;
  } cases[] = {
      {"paragraphs", R"({\rtf1\ansi one\par two\par})", "<p>one</p><p>two</p>"},
      {"an empty paragraph keeps its line", R"({\rtf1 a\par\par b})", "<p>a</p><p>&nbsp;</p><p>b</p>"},
      {"last paragraph without \\par", R"({\rtf1 a})", "<p>a</p>"},
      {"bold on and off", R"({\rtf1 x \b bold\b0  y})", R"(<p>x <span style="font-weight:bold;">bold</span> y</p>)"},
      {"a group ends its formatting", R"({\rtf1 {\i it}\ul u\ulnone .})",
       R"(<p><span style="font-style:italic;">it</span><span style="text-decoration:underline;">u</span>.</p>)"},
      {"font size in half points", R"({\rtf1\fs32 big\fs21 odd\plain  n})",
       R"(<p><span style="font-size:16pt;">big</span><span style="font-size:10.5pt;">odd</span> n</p>)"},
      {"tables and information are skipped",
       R"({\rtf1{\fonttbl{\f0 Arial;}}{\colortbl;\red1\green2\blue3;}{\info{\title T}}{\stylesheet{\s0 Normal;}}text})",
       "<p>text</p>"},
      {"unknown optional destinations are skipped", R"({\rtf1{\*\generator Someone;}{\*\unknown x}y})", "<p>y</p>"},
      {"escaped symbols", R"({\rtf1 \{a\}\\b})", "<p>{a}\\b</p>"},
      {"hex bytes in the code page", R"({\rtf1 caf\'e9 \'80\'93})", "<p>caf\xC3\xA9 \xE2\x82\xAC\xE2\x80\x9C</p>"},
      {"unicode with its stand-in skipped", R"({\rtf1\uc1 \u8364?x\u-3913?})", "<p>\xE2\x82\xACx\xEF\x82\xB7</p>"},
      {"markup characters are escaped", R"({\rtf1 a<b>&"c"})", "<p>a&lt;b&gt;&amp;&quot;c&quot;</p>"},
      {"line breaks and tabs", R"({\rtf1 a\line b\tab c})", "<p>a<br />b&nbsp;&nbsp;&nbsp;&nbsp;c</p>"},
      {"source line ends are not text", "{\\rtf1 a\r\nb\nc}", "<p>abc</p>"},
      {"a backslash before a line end is a paragraph", "{\\rtf1 a\\\nb}", "<p>a</p><p>b</p>"},
      {"the delimiting space belongs to the word", R"({\rtf1\b  x})",
       R"(<p><span style="font-weight:bold;">&nbsp;x</span></p>)"},
      {"runs of blanks keep their width", R"({\rtf1 a   b})", "<p>a &nbsp;&nbsp;b</p>"},
      {"typographic words", R"({\rtf1 \emdash\endash\lquote\rquote\ldblquote\rdblquote\bullet})",
       "<p>\xE2\x80\x94\xE2\x80\x93\xE2\x80\x98\xE2\x80\x99\xE2\x80\x9C\xE2\x80\x9D\xE2\x80\xA2</p>"},
      {"text after the document is not shown", R"({\rtf1 in}out)", "<p>in</p>"},
      {"a missing closing brace still shows the text", R"({\rtf1 {\b a)",
       R"(<p><span style="font-weight:bold;">a</span></p>)"},
  };
  // Each failure names its case through the what field.
  for (const Case& c : cases) EXPECT_EQ(Body(c.rtf), c.body) << c.what;
}

TEST(EditorRtf, NotRtfIsRefused) {
  // These are refused: empty input, text without a group, a group opening with a different word,
  // and the word without its brace.
  for (const char* text : {"", "plain text", "{\\rtx1 x}", "rtf1"}) {
    RtfResult r = RtfToHtml(text);
    EXPECT_FALSE(r.ok) << text;
    EXPECT_FALSE(r.error.empty());
  }
  // Blank lines and spaces ahead of the opening brace do not make the input refused.
  EXPECT_TRUE(RtfToHtml("\n  {\\rtf1 x}").ok);
}

TEST(EditorRtf, TheShippedReadMeReads) {
  std::ifstream in(std::string(PENLOW_DATA_DIR) + "/ReadMe.rtf", std::ios::binary);
  ASSERT_TRUE(in);
  std::stringstream s;
  s << in.rdbuf();
  RtfResult r = RtfToHtml(s.str());
  ASSERT_TRUE(r.ok) << r.error;
  std::string body(RtfHtmlBody(r.html));
  EXPECT_NE(body.find("Penlow"), std::string::npos);
  EXPECT_NE(body.find("HKEY_LOCAL_MACHINE\\Software\\Penlow"), std::string::npos);
  EXPECT_EQ(body.find("Helvetica"), std::string::npos);  // the font table is not text
  // The first backslash in the body must be the one in the registry path, so a control word leaked
  // as text anywhere ahead of it would move that position earlier.
  EXPECT_EQ(body.find("\\"), body.find("\\Software"));   // no control word leaked as text
}

}  // namespace
}  // namespace penlow
