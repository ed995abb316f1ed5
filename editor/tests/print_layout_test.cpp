// The word-wrap print layout on a recording surface with fixed metrics: every glyph 100 twips
// wide and 200 high, on a letter-size page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/core/print_layout.h"

namespace penlow {
namespace {

struct Drawn {
  int page;
  double x, y;
  std::string text;
};

class RecordingSurface : public PrintSurface {
 public:
  double ScaleWidth() override { return 12240; }
  double ScaleHeight() override { return 15840; }
  double TextWidth(std::string_view t) override { return 100.0 * static_cast<double>(t.size()); }
  double TextHeight(std::string_view) override { return 200; }
  bool EndDoc() override {
    ++ended;
    return !failEnd;
  }
  std::vector<Drawn> drawn;
  int ended = 0;
  bool failEnd = false;

  // The body's words (below the header, above the footer) in print order.
  std::vector<Drawn> Body() const {
    std::vector<Drawn> b;
    for (const Drawn& d : drawn)
      if (d.y >= 1440 && d.y < 15840 - 720 && d.text != " ") b.push_back(d);
    return b;
  }
  const Drawn* Find(std::string_view text) const {
    for (const Drawn& d : drawn)
      if (d.text == text) return &d;
    return nullptr;
  }

 protected:
  void Draw(double x, double y, std::string_view text) override { drawn.push_back({Page(), x, y, std::string(text)}); }
  void StartPage() override {}
};

PrintClass Layout() {
  PrintClass p;
  p.HeaderText = "BP HELLO";
  p.Today = [] { return std::string("12/14/26"); };
  return p;
}

TEST(PrintLayout, EmptyTextPrintsOnePageWithHeaderAndFooter) {
  RecordingSurface s;
  PrintClass p = Layout();
  EXPECT_TRUE(p.PrintText(s, ""));
  EXPECT_EQ(s.ended, 1);
  ASSERT_EQ(s.drawn.size(), 3u);
  const Drawn* header = s.Find("BP HELLO");
  ASSERT_NE(header, nullptr);
  EXPECT_DOUBLE_EQ(header->x, (12240 - 800) / 2.0);  // centred
  EXPECT_DOUBLE_EQ(header->y, (1440 - 200) / 2.0);   // in the middle of the top margin
  const Drawn* date = s.Find("12/14/26");
  ASSERT_NE(date, nullptr);
  EXPECT_DOUBLE_EQ(date->x, 720);
  EXPECT_DOUBLE_EQ(date->y, 15840 - 720);
  const Drawn* page = s.Find("Page 1");
  ASSERT_NE(page, nullptr);
  EXPECT_DOUBLE_EQ(page->x + 600, 12240 - 720);  // right edge on the right margin
  EXPECT_DOUBLE_EQ(page->y, date->y);
  EXPECT_EQ(PrintClass().HeaderText, "CWordWrap Class");
}

TEST(PrintLayout, WrapsAtWordsAndPrintsALongWordWhole) {
  RecordingSurface s;
  PrintClass p = Layout();
  std::string text;
  for (int i = 0; i < 40; ++i) text += "WORD" + std::to_string(i % 10) + " ";  // 240 glyphs, > one line
  text += "\r\n" + std::string(200, 'X') + "\r\nEND";
  ASSERT_TRUE(p.PrintText(s, text));

  std::vector<Drawn> body = s.Body();
  for (const Drawn& d : body) {
    if (d.text.size() == 200) continue;
    EXPECT_LE(d.x + 100.0 * static_cast<double>(d.text.size()), 12240 - 720) << d.text;  // nothing past the margin
    EXPECT_EQ(d.text.size() == 5 || d.text == "END", true) << d.text;                    // words never split
  }
  // The first line holds as many whole words as fit: (12240 - 720 - 720) / 600 = 18.
  ASSERT_GE(body.size(), 19u);
  EXPECT_DOUBLE_EQ(body[17].y, 1440);
  EXPECT_DOUBLE_EQ(body[18].y, 1640);
  EXPECT_DOUBLE_EQ(body[18].x, 720);
  const Drawn* longWord = s.Find(std::string(200, 'X'));
  ASSERT_NE(longWord, nullptr);  // one piece on a line of its own, running past the margin
  EXPECT_DOUBLE_EQ(longWord->x, 720);
  // Right below the last wrapped line: no blank line in between.
  EXPECT_DOUBLE_EQ(longWord->y, body[18].y + 2 * 200);
  const Drawn* end = s.Find("END");
  ASSERT_NE(end, nullptr);
  EXPECT_DOUBLE_EQ(end->y, longWord->y + 200);  // CR LF gives one new line
}

TEST(PrintLayout, TabStopsEveryTenZeroWidthsFrom720Twips) {
  struct {
    const char* text;
    float marginLeft;
    double x;
  } table[] = {
      {"\tA", 720, 1720},   {"AB\tC", 720, 1720}, {"ABCDEFGHIJ\tC", 720, 2720},  // at a stop already: the next one
      {"\tA", 500, 1720},                                                        // from 720, not from the margin
      {"\t\tA", 720, 2720},
  };
  for (const auto& t : table) {
    RecordingSurface s;
    PrintClass p = Layout();
    p.MarginLeft = t.marginLeft;
    p.PrintText(s, t.text);
    std::string last(1, t.text[std::string_view(t.text).size() - 1]);
    const Drawn* d = s.Find(last);
    ASSERT_NE(d, nullptr) << t.text;
    EXPECT_DOUBLE_EQ(d->x, t.x) << t.text;
  }
}

TEST(PrintLayout, PagesBreakBelowTheBottomMarginWithTheirNumbers) {
  RecordingSurface s;
  PrintClass p = Layout();
  std::string text;
  for (int i = 1; i <= 150; ++i) text += "L" + std::to_string(i) + "\r\n";
  ASSERT_TRUE(p.PrintText(s, text));
  // A line ending below 15840 - 1440 starts a page: 65 lines on the first page, the 66th
  // and later on the next.
  const Drawn* page2 = s.Find("Page 2");
  const Drawn* page3 = s.Find("Page 3");
  ASSERT_NE(page2, nullptr);
  ASSERT_NE(page3, nullptr);
  EXPECT_EQ(page2->page, 2);
  EXPECT_EQ(s.Find("Page 4"), nullptr);
  const Drawn* l1 = s.Find("L1");
  ASSERT_NE(l1, nullptr);
  EXPECT_EQ(l1->page, 1);
  int secondPageFirst = 0;
  for (const Drawn& d : s.Body())
    if (d.page == 2) {
      secondPageFirst = std::stoi(d.text.substr(1));
      EXPECT_DOUBLE_EQ(d.y, 1440);
      break;
    }
  EXPECT_EQ(secondPageFirst, 66);
  for (const Drawn& d : s.Body()) EXPECT_LE(d.y, 15840 - 1440 + 200) << d.text;
  EXPECT_EQ(std::count_if(s.drawn.begin(), s.drawn.end(), [](const Drawn& d) { return d.text == "BP HELLO"; }), 3);
}

TEST(PrintLayout, AFailingPrinterIsReported) {
  RecordingSurface s;
  s.failEnd = true;
  PrintClass p = Layout();
  EXPECT_FALSE(p.PrintText(s, "X"));
}

}  // namespace
}  // namespace penlow
