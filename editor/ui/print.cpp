/*
 * Prints program text in two ways. PrintDocument points a QPrinter at the default printer, or at a
 * PDF file from the chooser, through UseDefaultPrinter; PrintWrapped then runs the core PrintClass
 * layout over a QtPrintSurface and the outcome is reported through the Prompt. The surface
 * converts the layout's twips to printer pixels and joins neighbouring words into one drawn run
 * per line. PrintInColour instead copies the caller's QsciPrinter settings into a ColourPrinter,
 * whose formatPage draws a border and footer and narrows the area the control prints into.
 */
#include "editor/ui/print.h"

#include "connections/prompt.h"
#include "editor/core/print_layout.h"
#include "editor/ui/code_max.h"
#include "editor/ui/text.h"

#include <Qsci/qsciprinter.h>

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFontMetricsF>
#include <QLocale>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

#include <cmath>

namespace penlow {

namespace {

// Qt's printer in the twips the layout measures in.
class QtPrintSurface final : public PrintSurface {
 public:
  // metrics_ is made from font_, which works only because font_ is declared before it; both are
  // tied to the printer, so widths come in printer pixels, not screen pixels.
  QtPrintSurface(QPrinter& printer, const QFont& font)
      : printer_(printer), font_(font, &printer), metrics_(font_, &printer) {}

  // Must succeed before any measuring or drawing: it opens the painter and sets the scale that
  // every other member divides or multiplies by.
  bool Begin() {
    if (!painter_.begin(&printer_)) return false;
    painter_.setFont(font_);
    // There are 1440 twips to the inch, so twip_ is device pixels per twip; at 600 dpi it is
    // 600/1440 ≈ 0.417, and a 4800-pixel printable width becomes 11520 twips.
    twip_ = printer_.resolution() / 1440.0;
    // The width of a space is measured once here, and TextWidth returns it directly for the
    // layout's frequent single-space calls.
    space_ = metrics_.horizontalAdvance(QLatin1Char(' ')) / twip_;
    QRectF page = printer_.pageLayout().paintRectPixels(printer_.resolution());
    width_ = page.width() / twip_;
    height_ = page.height() / twip_;
    return true;
  }

  double ScaleWidth() override { return width_; }
  double ScaleHeight() override { return height_; }
  double TextWidth(std::string_view t) override {
    if (t == " ") return space_;
    return metrics_.horizontalAdvance(QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size()))) / twip_;
  }
  double TextHeight(std::string_view) override { return metrics_.height() / twip_; }
  // The last pending run is flushed before the painter ends, or the final line of the document
  // would never be drawn.
  bool EndDoc() override {
    Flush();
    bool ok = painter_.end();
    return ok && printer_.printerState() != QPrinter::Error && printer_.printerState() != QPrinter::Aborted;
  }

 protected:
  // Words that follow each other on a line are drawn as one run: one text item per line in
  // place of one per word.
  void Draw(double x, double y, std::string_view t) override {
    const bool blank = t.find_first_not_of(' ') == std::string_view::npos;
    // A piece joins the run only on the same y and within half a twip of where the run ended, so
    // words laid out back to back become one drawText call.
    if (!run_.isEmpty() && y == runY_ && std::abs(x - runEnd_) < 0.5) {
      run_ += QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size()));
    } else {
      Flush();
      // A blank with no run before it draws nothing and leaves runEnd_ alone; the next word starts
      // a fresh run at its own x.
      if (blank) return;  // blanks alone only move the pen
      run_ = QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size()));
      runX_ = x;
      runY_ = y;
    }
    // runEnd_ advances after each piece so that the next word on the same line can be matched
    // against it.
    runEnd_ = x + TextWidth(t);
  }
  void StartPage() override {
    // The pending run belongs to the page being finished, so it is drawn before the printer moves
    // to a new page.
    Flush();
    printer_.newPage();
  }

  void Flush() {
    while (run_.endsWith(QLatin1Char(' '))) run_.chop(1);
    // drawText places text by its baseline, so the ascent is added to the run's top y after
    // converting twips to pixels.
    if (!run_.isEmpty()) painter_.drawText(QPointF(runX_ * twip_, runY_ * twip_ + metrics_.ascent()), run_);
    run_.clear();
  }

 private:
  QPrinter& printer_;
  QFont font_;
  QFontMetricsF metrics_;
  QPainter painter_;
  double twip_ = 1;
  double space_ = 0;
  QString run_;
  double runX_ = 0, runY_ = 0, runEnd_ = 0;
  double width_ = 0, height_ = 0;
};

}  // namespace

QFont PrintFont() {
  // The TypeWriter hint lets a monospace face stand in when Courier New is not installed.
  QFont f(QStringLiteral("Courier New"), 8);
  f.setStyleHint(QFont::TypeWriter);
  return f;
}

bool PrintWrapped(QPrinter& printer, const QString& title, const QString& text) {
  QtPrintSurface surface(printer, PrintFont());
  if (!surface.Begin()) return false;
  PrintClass layout;
  layout.HeaderText = title.toStdString();
  // 500 twips is about a third of an inch on every side.
  layout.MarginLeft = layout.MarginTop = layout.MarginRight = layout.MarginBottom = 500;
  layout.Today = [] { return QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat).toStdString(); };
  return layout.PrintText(surface, text.toStdString());
}

PdfChooser AskForPdfFile(QWidget* parent, const QString& suggestedName) {
  // Only a callable is returned; the save dialog opens when it is called, which UseDefaultPrinter
  // does only when there is no default printer.
  return [parent, suggestedName] {
    return QFileDialog::getSaveFileName(parent, QStringLiteral("Print to PDF"),
                                        QDir::home().filePath(suggestedName + QStringLiteral(".pdf")),
                                        QStringLiteral("PDF files (*.pdf)"));
  };
}

bool UseDefaultPrinter(QPrinter& printer, const PdfChooser& choosePdf) {
  QPrinterInfo info = QPrinterInfo::defaultPrinter();
  if (!info.isNull()) {
    printer.setPrinterName(info.printerName());
    return true;
  }
  // An empty chooser is treated like a cancelled dialog.
  QString pdf = choosePdf ? choosePdf() : QString();
  if (pdf.isEmpty()) return false;  // the user chose not to print
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(pdf);
  return true;
}

namespace {

// Below each page's text: the date and time on the left, "Page n" on the right; round the
// text a thin border.
class ColourPrinter final : public QsciPrinter {
 public:
  explicit ColourPrinter(QsciPrinter& settings) : QsciPrinter(QPrinter::HighResolution) {
    setOutputFormat(settings.outputFormat());
    // Only the output target that applies is copied: the file name for PDF output, the printer
    // name otherwise.
    if (settings.outputFormat() == QPrinter::PdfFormat) {
      setOutputFileName(settings.outputFileName());
    } else {
      setPrinterName(settings.printerName());
    }
    setPageLayout(settings.pageLayout());
    setCopyCount(settings.copyCount());
    setDocName(settings.docName());
    setFromTo(settings.fromPage(), settings.toPage());
    // The stamp is taken once, so every page of one print shows the same date and time.
    stamp_ = QLocale::system().toString(QDateTime::currentDateTime(), QLocale::ShortFormat);
  }

  void formatPage(QPainter& painter, bool drawing, QRect& area, int page) override {
    // The gap is half a line height; the text rectangle is inset by it on three sides and by a
    // line plus two gaps at the bottom for the footer. With a 40-pixel line, area (0,0,1000,1000)
    // gives text from (20,20) to (980,920).
    const QFontMetrics m(PrintFont(), painter.device());
    const int gap = m.height() / 2;
    QRect text = area.adjusted(gap, gap, -gap, -(m.height() + 2 * gap));
    // When drawing is false only the area is narrowed, so measuring and drawing agree on where
    // text goes.
    if (drawing) {
      painter.save();
      painter.setFont(PrintFont());
      painter.setPen(QPen(Qt::black, 0));  // cosmetic: one device pixel, the thinnest line
      painter.drawRect(text.adjusted(-gap / 2, -gap / 2, gap / 2, gap / 2));
      const int y = area.bottom() - gap;
      painter.drawText(QPoint(area.left() + gap, y), stamp_);
      const QString number = QStringLiteral("Page %1").arg(page);
      // The page number is right-aligned by starting it its own width left of the right gap.
      painter.drawText(QPoint(area.right() - gap - m.horizontalAdvance(number), y), number);
      painter.restore();
    }
    // The narrowed rectangle is handed back so the control prints inside the border.
    area = text;
  }

 private:
  QString stamp_;
};

}  // namespace

bool PrintInColour(QsciPrinter& printer, CodeMax& control, const QString& title, bool selectionOnly) {
  ColourPrinter colour(printer);
  colour.setDocName(title);
  colour.setColorMode(QPrinter::Color);
  colour.setMagnification(-1);  // the screen's font a step smaller, as code is printed
  return control.PrintContents(colour, selectionOnly) && colour.printerState() != QPrinter::Error;
}

bool PrintDocument(Prompt& prompt, const QString& title, const QString& text, const PdfChooser& choosePdf) {
  QPrinter printer(QPrinter::HighResolution);
  if (!UseDefaultPrinter(printer, choosePdf)) return false;
  // The file name is kept before printing so the closing message can say where the PDF went.
  const QString pdf = printer.outputFormat() == QPrinter::PdfFormat ? printer.outputFileName() : QString();
  printer.setDocName(title);
  if (!PrintWrapped(printer, title, text)) {
    prompt.Message("Unable to send document to the default printer", "Print Error", Buttons::kOk, Icon::kCritical);
    return false;
  }
  prompt.Message(pdf.isEmpty() ? std::string("The current document has been sent to the default printer")
                               : "The current document has been printed to " + FromQ(pdf),
                 "Print", Buttons::kOk, Icon::kInformation);
  return true;
}

}  // namespace penlow
