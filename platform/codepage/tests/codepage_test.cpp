/*
 * Checks the code page layer against what its header promises. Every byte must map to the
 * character of its own code and back, UTF-8 output must decode to those same codes, and converting
 * into a string in use must replace what it held. Windows-1252 extras must turn into their bytes
 * and all other characters into '?', however they fall in a long text. POSIX locale names and the
 * environment must give the expected Windows locale identifiers.
 */
#include "platform/codepage/codepage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace cp = platform::codepage;

namespace {

TEST(CodePage, EveryByteRoundTrips) {
  std::string all;
  // All 256 byte values in order, the nul included, so that index b of the text must hold
  // character b.
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  std::u16string text = cp::to_text(all);
  ASSERT_EQ(text.size(), 256u);
  for (int b = 0; b < 256; ++b) EXPECT_EQ(text[b], static_cast<char16_t>(b)) << b;
  EXPECT_EQ(cp::to_bytes(text), all);
}

TEST(CodePage, BytesAsUtf8AreTheCharactersOfTheirCodes) {
  // Decoded by hand: every byte comes back as the code point of its value, marks included.
  std::string all;
  // Bytes 1..255 go in, so codes[b - 1] holds the code point that byte b came back as.
  for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
  const std::string utf8 = cp::to_utf8(all);
  std::vector<unsigned> codes;
  for (size_t i = 0; i < utf8.size();) {
    auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      codes.push_back(c);
      ++i;
    } else {
      ASSERT_LT(i + 1, utf8.size());
      ASSERT_EQ(c & 0xE0u, 0xC0u) << i;
      // Two-byte UTF-8 is 110xxxxx 10xxxxxx. For 0xFE this gives C3 BE: (0xC3 & 0x1F) << 6 = 192,
      // plus 0xBE & 0x3F = 62, which makes 254.
      codes.push_back(((c & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu));
      i += 2;
    }
  }
  // Exactly 255 codes means no byte was dropped or spread over more than two bytes.
  ASSERT_EQ(codes.size(), 255u);
  for (unsigned b = 1; b < 256; ++b) EXPECT_EQ(codes[b - 1], b);
  EXPECT_EQ(cp::to_utf8("A\xfe"
                        "B"),
            "A\xc3\xbe"
            "B");
}

TEST(CodePage, BytesIntoAStringInUseReplaceWhatItHeld) {
  // Starting out longer than the next result shows that no old characters survive past the new
  // length.
  std::u16string out = u"a longer text than the next one";
  cp::to_text(std::string("\xFE"
                          "b\x80"),
              out);
  EXPECT_EQ(out, u"\u00FEb\u0080");
  cp::to_text(std::string(), out);
  EXPECT_EQ(out, u"");
  std::string all;
  // Reversed order gives 256 characters, more than out has held so far, so this conversion must
  // grow it.
  for (int b = 255; b >= 0; --b) all.push_back(static_cast<char>(b));
  cp::to_text(all, out);
  EXPECT_EQ(out, cp::to_text(all));
}

TEST(CodePage, CharactersToBytes) {
  struct Case {
    std::u16string text;
    std::string bytes;
  } cases[] = {
      {u"\u00F8\u00F9\u00FA\u00FB\u00FC\u00FD\u00FE\u00FF", "\xF8\xF9\xFA\xFB\xFC\xFD\xFE\xFF"},
      {u"\u20AC", "\x80"},                                      // euro sign
      {u"\u201Cq\u201D \u2014 \u0178", "\x93q\x94 \x97 \x9F"},  // other windows-1252 extras
      {u"\u0100", "?"},                                         // outside the code page
      {u"a\u4E2Db", "a?b"},
      {u"\U0001F600", "?"},  // a surrogate pair is one character
      {u"x\xD800y", "x?y"},  // a lone surrogate
      {std::u16string(u"\0z", 2), std::string("\0z", 2)},
  };
  for (const Case& c : cases) EXPECT_EQ(cp::to_bytes(c.text), c.bytes);
}

TEST(CodePage, LongTextsConvertWhereverTheWideCharactersFall) {
  // Long runs go a block at a time: a wide character or a surrogate pair at a block's edge
  // must come out as it does alone.
  for (size_t at : {0u, 1u, 30u, 31u, 32u, 33u, 63u, 64u, 95u, 98u}) {
    std::u16string text(100, u'\u00FE');
    std::string expected(100, '\xFE');
    text[at] = u'\u20AC';
    expected[at] = '\x80';
    EXPECT_EQ(cp::to_bytes(text), expected) << at;
    // A high and a low surrogate side by side are one character, so the two units become a single
    // '?' and the expected bytes shrink to 99.
    text[at] = 0xD83D;
    text[at + 1] = 0xDE00;
    expected[at] = '?';
    expected.erase(at + 1, 1);
    EXPECT_EQ(cp::to_bytes(text), expected) << at;
  }
}

TEST(CodePage, NumberIs1252) { EXPECT_EQ(cp::ansi_code_page(), 1252u); }

TEST(CodePage, LocaleIdentifiers) {
  struct Case {
    const char* name;
    uint16_t id;
  } cases[] = {
      {"en_US.UTF-8", 0x0409},
      {"en_GB", 0x0809},
      {"de_DE.UTF-8", 0x0407},
      {"de_AT@euro", 0x0C07},
      {"fr_CA.ISO-8859-1", 0x0C0C},
      {"de_BE", 0x0407},
      {"ja", 0x0411},
      {"C", 0x0409},
      {"POSIX", 0x0409},
      {"", 0x0409},
      {"xx_YY.UTF-8", 0x0409},
  };
  for (const Case& c : cases) EXPECT_EQ(cp::locale_id_from_name(c.name), c.id) << c.name;
}

TEST(CodePage, ThreadLocaleFollowsEnvironmentWhenProgramKeepsC) {
  // The test program never calls setlocale, so its locale is "C" and the environment decides.
  unsetenv("LC_ALL");
  unsetenv("LC_CTYPE");
  setenv("LANG", "fr_FR.UTF-8", 1);
  EXPECT_EQ(cp::thread_locale_id(), 0x040C);
  // LC_ALL, set alongside LANG, must win: sv_SE gives 0x041D, not French.
  setenv("LC_ALL", "sv_SE", 1);
  EXPECT_EQ(cp::thread_locale_id(), 0x041D);
  unsetenv("LC_ALL");
  unsetenv("LANG");
  // With none of the three set, the default 0x0409 remains.
  EXPECT_EQ(cp::thread_locale_id(), 0x0409);
}

TEST(CodePage, ComputerNameIsHostName) {
  std::string name;
  ASSERT_EQ(cp::computer_name(name), 0);
  EXPECT_FALSE(name.empty());
}

}  // namespace
