// Printing plain text with word wrap: a header and a footer on every page, long lines wrapped
// at word boundaries, tab stops every ten "0" widths. Lengths are twips (1440 to the inch).
// The layout draws on a PrintSurface, so it runs without a printer; the windows give it one
// over Qt's printing.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace penlow {

// What the layout needs of a printer: its page, text metrics and a pen position. Printing a
// text moves the pen right by its width; ending a line moves it to the left edge and one line
// down; a new page starts at the top left with the next page number.
class PrintSurface {
 public:
  virtual ~PrintSurface() = default;
  virtual double ScaleWidth() = 0;
  virtual double ScaleHeight() = 0;
  virtual double TextWidth(std::string_view text) = 0;
  virtual double TextHeight(std::string_view text) = 0;

  double CurrentX = 0;
  double CurrentY = 0;
  int Page() const { return page_; }

  void Print(std::string_view text);
  void EndLine();
  void NewPage();
  // Ends the document; false when the printer failed.
  virtual bool EndDoc() = 0;

 protected:
  // Draws text with its top left corner at (x, y).
  virtual void Draw(double x, double y, std::string_view text) = 0;
  virtual void StartPage() = 0;

 private:
  int page_ = 1;
};

class PrintClass {
 public:
  std::string HeaderText = "CWordWrap Class";
  float MarginLeft = 720;
  float MarginTop = 1440;
  float MarginRight = 720;
  float MarginBottom = 1440;
  // Today's date as the footer shows it (the short date format of the desktop's locale).
  std::function<std::string()> Today;

  // Prints the text (UTF-8; CR LF, LF ending lines) and ends the document. False when the
  // printer failed.
  bool PrintText(PrintSurface& surface, std::string_view text);

 private:
  void PageStart(PrintSurface& surface, bool newSheet);
  // Ends the printed line and starts the next one, on a new sheet when past the bottom margin.
  void NextLine(PrintSurface& surface);
};

}  // namespace penlow
