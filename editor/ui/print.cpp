#include "editor/ui/print.h"

#include "editor/core/print_layout.h"
#include "editor/core/prompt.h"
#include "editor/ui/text.h"

#include <QDate>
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
  QtPrintSurface(QPrinter& printer, const QFont& font)
      : printer_(printer), font_(font, &printer), metrics_(font_, &printer) {}

  bool Begin() {
    if (!painter_.begin(&printer_)) return false;
    painter_.setFont(font_);
    twip_ = printer_.resolution() / 1440.0;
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
    if (!run_.isEmpty() && y == runY_ && std::abs(x - runEnd_) < 0.5) {
      run_ += QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size()));
    } else {
      Flush();
      if (blank) return;  // blanks alone only move the pen
      run_ = QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size()));
      runX_ = x;
      runY_ = y;
    }
    runEnd_ = x + TextWidth(t);
  }
  void StartPage() override {
    Flush();
    printer_.newPage();
  }

  void Flush() {
    while (run_.endsWith(QLatin1Char(' '))) run_.chop(1);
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
  QFont f(QStringLiteral("Courier New"), 8);
  f.setStyleHint(QFont::TypeWriter);
  return f;
}

bool PrintWrapped(QPrinter& printer, const QString& title, const QString& text) {
  QtPrintSurface surface(printer, PrintFont());
  if (!surface.Begin()) return false;
  PrintClass layout;
  layout.HeaderText = title.toStdString();
  layout.MarginLeft = layout.MarginTop = layout.MarginRight = layout.MarginBottom = 500;
  layout.Today = [] { return QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat).toStdString(); };
  return layout.PrintText(surface, text.toStdString());
}

PdfChooser AskForPdfFile(QWidget* parent, const QString& suggestedName) {
  return [parent, suggestedName] {
    return QFileDialog::getSaveFileName(parent, QStringLiteral("Print to PDF"),
                                        QDir::home().filePath(suggestedName + QStringLiteral(".pdf")),
                                        QStringLiteral("PDF files (*.pdf)"));
  };
}

bool PrintDocument(Prompt& prompt, const QString& title, const QString& text, const PdfChooser& choosePdf) {
  QPrinter printer(QPrinter::HighResolution);
  QString pdf;
  if (QPrinterInfo::defaultPrinter().isNull()) {
    pdf = choosePdf ? choosePdf() : QString();
    if (pdf.isEmpty()) return false;  // the user chose not to print
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
  }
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
