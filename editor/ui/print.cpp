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

namespace penlow {

namespace {

// Qt's printer in the twips the layout measures in.
class QtPrintSurface final : public PrintSurface {
 public:
  QtPrintSurface(QPrinter& printer, const QFont& font) : printer_(printer), font_(font, &printer) {}

  bool Begin() {
    if (!painter_.begin(&printer_)) return false;
    painter_.setFont(font_);
    twip_ = printer_.resolution() / 1440.0;
    QRectF page = printer_.pageLayout().paintRectPixels(printer_.resolution());
    width_ = page.width() / twip_;
    height_ = page.height() / twip_;
    return true;
  }

  double ScaleWidth() override { return width_; }
  double ScaleHeight() override { return height_; }
  double TextWidth(std::string_view t) override {
    return QFontMetricsF(font_, &printer_).horizontalAdvance(QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size()))) / twip_;
  }
  double TextHeight(std::string_view) override { return QFontMetricsF(font_, &printer_).height() / twip_; }
  bool EndDoc() override {
    bool ok = painter_.end();
    return ok && printer_.printerState() != QPrinter::Error && printer_.printerState() != QPrinter::Aborted;
  }

 protected:
  void Draw(double x, double y, std::string_view t) override {
    const QFontMetricsF m(font_, &printer_);
    painter_.drawText(QPointF(x * twip_, y * twip_ + m.ascent()),
                      QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size())));
  }
  void StartPage() override { printer_.newPage(); }

 private:
  QPrinter& printer_;
  QFont font_;
  QPainter painter_;
  double twip_ = 1;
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
