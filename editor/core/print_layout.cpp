/*
 * Lays out plain text for printing on a PrintSurface. The surface keeps the pen and the page
 * number, and PrintClass drives it word by word. Each sheet starts with PageStart, and NextLine
 * moves down, opening a new sheet past the bottom margin.
 */
#include "editor/core/print_layout.h"

#include <cmath>
#include <ctime>

namespace penlow {

void PrintSurface::Print(std::string_view text) {
  if (text.empty()) return;
  Draw(CurrentX, CurrentY, text);
  CurrentX += TextWidth(text);
}

void PrintSurface::EndLine() {
  // The line height is that of "0", whatever the line held.
  CurrentY += TextHeight("0");
  CurrentX = 0;
}

void PrintSurface::NewPage() {
  StartPage();
  // The first page is numbered 1 without a StartPage call; each later page gets StartPage first.
  ++page_;
  CurrentX = 0;
  CurrentY = 0;
}

namespace {

std::string ShortDateOfTheCLocale() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[64];
  return std::strftime(buf, sizeof buf, "%x", &tm) ? buf : "";
}

}  // namespace

void PrintClass::PageStart(PrintSurface& s, bool newSheet) {
  if (newSheet) s.NewPage();
  // The header is centred in the top margin: with MarginTop 1440 and a text height of 240, it sits
  // at 600.
  s.CurrentY = (MarginTop - s.TextHeight(HeaderText)) / 2;
  s.CurrentX = (s.ScaleWidth() - s.TextWidth(HeaderText)) / 2;
  s.Print(HeaderText);
  s.EndLine();

  // The date and the page number share one footer line, half a bottom margin above the page's
  // lower edge.
  const double footerY = s.ScaleHeight() - MarginBottom / 2;
  s.CurrentX = MarginLeft;
  s.CurrentY = footerY;
  s.Print(Today ? Today() : ShortDateOfTheCLocale());
  s.EndLine();

  const std::string page = "Page " + std::to_string(s.Page());
  s.CurrentX = s.ScaleWidth() - MarginRight - s.TextWidth(page);
  s.CurrentY = footerY;
  s.Print(page);
  s.EndLine();

  s.CurrentX = MarginLeft;
  s.CurrentY = MarginTop;
}

void PrintClass::NextLine(PrintSurface& s) {
  s.EndLine();
  if (s.CurrentY > s.ScaleHeight() - MarginBottom) {
    PageStart(s, true);
  } else {
    s.CurrentX = MarginLeft;
  }
}

bool PrintClass::PrintText(PrintSurface& s, std::string_view text) {
  PageStart(s, false);
  size_t i = 0;
  while (i < text.size()) {
    size_t start = i;
    while (i < text.size() && static_cast<unsigned char>(text[i]) > ' ') ++i;
    std::string_view word = text.substr(start, i - start);

    // A word too wide for a whole line goes on a line of its own; wrapping it at the line's
    // start would only print a blank line before it.
    if (s.CurrentX > MarginLeft && s.CurrentX + s.TextWidth(word) > s.ScaleWidth() - MarginRight) NextLine(s);
    s.Print(word);

    while (i < text.size() && static_cast<unsigned char>(text[i]) <= ' ') {
      switch (text[i]) {
        case ' ': s.Print(" "); break;
        case '\n': NextLine(s); break;
        case '\t': {
          const double w = s.TextWidth("0");
          if (w > 0) {
            // Stops are ten "0" widths apart, counted from 720. With w at 120 and x at 1560, n is
            // 7 and x becomes 1920; a tab at 1920 moves on to 3120.
            const double n = std::nearbyint((s.CurrentX - 720) / w);
            s.CurrentX = w * (n + 10 - std::fmod(n, 10)) + 720;
          }
          break;
        }
        default:  // carriage returns and other control characters print nothing
          break;
      }
      ++i;
    }
  }
  return s.EndDoc();
}

}  // namespace penlow
