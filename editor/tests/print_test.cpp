// Printing through Qt into PDF files, read back with pdftotext: header, footer, word wrap and
// the messages of the print command.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTemporaryDir>

#include <string>
#include <vector>

#include "connections/prompt.h"
#include "editor/ui/print.h"
#include "platform/testing/run_tool.h"

// fontconfig keeps a pattern cache for the life of the process once a PDF embeds a font.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}

namespace penlow {
namespace {

using platform::testing::run_tool;

// Answers every box with OK and keeps what it was shown.
class RecordingPrompt : public Prompt {
 public:
  Answer Message(const std::string& text, const std::string& title, Buttons, Icon icon) override {
    shown.push_back(title + ": " + text);
    icons.push_back(icon);
    return Answer::kOk;
  }
  std::string Input(const std::string&, const std::string&, const std::string&) override { return {}; }
  std::vector<std::string> shown;
  std::vector<Icon> icons;
};

class Print : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "print_test";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (!QApplication::instance()) new QApplication(argc, argv);
  }
  QString Pdf(const char* name) { return dir_.filePath(QString::fromLatin1(name)); }
  // The PDF's text with its layout kept, one string per page.
  static std::vector<std::string> Pages(const QString& pdf) {
    std::string out;
    EXPECT_EQ(run_tool("/usr/bin/pdftotext", {"-layout", pdf.toStdString(), "-"}, &out), 0) << out;
    std::vector<std::string> pages;
    size_t start = 0, ff;
    while ((ff = out.find('\f', start)) != std::string::npos) {
      pages.push_back(out.substr(start, ff - start));
      start = ff + 1;
    }
    return pages;
  }
  QTemporaryDir dir_;
};

TEST_F(Print, HeaderFooterAndWrapInAPdf) {
  QString text;
  for (int i = 1; i <= 120; ++i) text += QStringLiteral("LINE%1 PRINT 'HELLO'\r\n").arg(i);
  const QString longWord(200, QLatin1Char('W'));
  text += longWord + QStringLiteral("\r\nLAST");
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(Pdf("two.pdf"));
  ASSERT_TRUE(PrintWrapped(printer, QStringLiteral("BP HELLO"), text));

  std::vector<std::string> pages = Pages(Pdf("two.pdf"));
  ASSERT_EQ(pages.size(), 2u);
  for (size_t i = 0; i < pages.size(); ++i) {
    EXPECT_NE(pages[i].find("BP HELLO"), std::string::npos) << "page " << i + 1;
    EXPECT_NE(pages[i].find("Page " + std::to_string(i + 1)), std::string::npos) << pages[i];
  }
  EXPECT_NE(pages[0].find("LINE1 PRINT 'HELLO'"), std::string::npos);
  EXPECT_NE(pages[1].find("LAST"), std::string::npos);
  // The 200-character word stays on one printed line and runs past the margin, so the page
  // shows only its first part: one line of W's, as many as the width holds.
  std::vector<std::string> withW;
  size_t at = 0;
  while ((at = pages[1].find("WWWW", at)) != std::string::npos) {
    size_t eol = pages[1].find('\n', at);
    withW.push_back(pages[1].substr(at, eol - at));
    at = eol;
  }
  ASSERT_EQ(withW.size(), 1u) << pages[1];
  EXPECT_GE(withW[0].size(), 100u);
  EXPECT_EQ(withW[0].find_first_not_of('W'), std::string::npos) << withW[0];
}

TEST_F(Print, AnEmptyDocumentGivesOnePage) {
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(Pdf("empty.pdf"));
  ASSERT_TRUE(PrintWrapped(printer, QStringLiteral("BP EMPTY"), QString()));
  std::vector<std::string> pages = Pages(Pdf("empty.pdf"));
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_NE(pages[0].find("BP EMPTY"), std::string::npos);
  EXPECT_NE(pages[0].find("Page 1"), std::string::npos);
}

// This machine has no printer: the command asks for a PDF file, and says where the text went.
TEST_F(Print, WithoutAPrinterTheDocumentGoesToTheChosenPdf) {
  if (!QPrinterInfo::defaultPrinter().isNull()) GTEST_SKIP() << "a printer is installed; nothing to print to";
  RecordingPrompt prompt;
  EXPECT_FALSE(PrintDocument(prompt, "BP X", "X = 1", [] { return QString(); }));
  EXPECT_TRUE(prompt.shown.empty());  // cancelled: nothing printed, nothing said

  QString pdf = Pdf("chosen.pdf");
  EXPECT_TRUE(PrintDocument(prompt, "BP X", "X = 1", [&] { return pdf; }));
  ASSERT_EQ(prompt.shown.size(), 1u);
  EXPECT_EQ(prompt.shown[0], "Print: The current document has been printed to " + pdf.toStdString());
  EXPECT_EQ(prompt.icons[0], Icon::kInformation);
  EXPECT_EQ(Pages(pdf).size(), 1u);

  // A file that cannot be written is a real failure.
  EXPECT_FALSE(PrintDocument(prompt, "BP X", "X = 1", [&] { return Pdf("missing-folder/x.pdf"); }));
  ASSERT_EQ(prompt.shown.size(), 2u);
  EXPECT_EQ(prompt.shown[1], "Print Error: Unable to send document to the default printer");
  EXPECT_EQ(prompt.icons[1], Icon::kCritical);
}

}  // namespace
}  // namespace penlow
