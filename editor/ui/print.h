// Printing through Qt: the word-wrap layout of editor/core on a QPrinter, and the "Print (Wrap)"
// command that sends the active program to the default printer, or to a PDF file the user
// chooses when the machine has no printer.
#pragma once

#include <QFont>
#include <QString>

#include <functional>

class QPrinter;
class QsciPrinter;
class QWidget;

namespace penlow {

class CodeMax;
class Prompt;

// The font both print commands use.
QFont PrintFont();

// Prints text word-wrapped under a header of title; false when the printer failed.
bool PrintWrapped(QPrinter& printer, const QString& title, const QString& text);

// The file a print without a printer goes to; empty when the user cancelled.
using PdfChooser = std::function<QString()>;
PdfChooser AskForPdfFile(QWidget* parent, const QString& suggestedName);

// Points the printer at the default printer, or at the PDF file choosePdf names when the
// machine has none; false when the user chose no file.
bool UseDefaultPrinter(QPrinter& printer, const PdfChooser& choosePdf);

// The control's own printing: syntax colours, no wrapping, a thin border round the text, the
// date and time and "Page n" below it. With selectionOnly, only the selected lines.
bool PrintInColour(QsciPrinter& printer, CodeMax& control, const QString& title, bool selectionOnly);

// "&Print (Wrap)": prints on the default printer (or into the PDF file that choosePdf names when
// there is none), then says so; a failure shows "Unable to send document to the default
// printer". False when nothing was printed.
bool PrintDocument(Prompt& prompt, const QString& title, const QString& text, const PdfChooser& choosePdf);

}  // namespace penlow
