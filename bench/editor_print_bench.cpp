// Printing 100 pages word-wrapped into a PDF against writing the same text to a file: what
// laying out and drawing a page costs per page of text.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QFile>
#include <QPrinter>
#include <QTemporaryDir>

#include "bench/ratio_reporter.h"
#include "editor/ui/print.h"

namespace {

// 100 pages: about 70 lines a page at 8 points with half-inch margins.
const QString& Text() {
  static const QString text = [] {
    QString t;
    for (int i = 1; i <= 7000; ++i)
      t += QStringLiteral("%1 IF REC<%1> = 'VALUE' THEN PRINT 'Line %1 of the program' ;* note\r\n")
               .arg(i, 4, 10, QLatin1Char('0'));
    return t;
  }();
  return text;
}

QTemporaryDir& Dir() {
  static QTemporaryDir dir;
  return dir;
}

void BM_WriteFile(benchmark::State& state) {
  const QByteArray bytes = Text().toUtf8();
  for (auto _ : state) {
    QFile f(Dir().filePath("plain.txt"));
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
    f.close();
  }
}
BENCHMARK(BM_WriteFile)->Unit(benchmark::kMillisecond);

void BM_PrintPdf(benchmark::State& state) {
  for (auto _ : state) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(Dir().filePath("print.pdf"));
    if (!penlow::PrintWrapped(printer, QStringLiteral("BP BENCH"), Text())) state.SkipWithError("print failed");
  }
}
BENCHMARK(BM_PrintPdf)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  penlow_bench::RatioReporter reporter;
  reporter.add_ratio("BM_PrintPdf/iterations:3", "BM_WriteFile", "print 100 pages to PDF vs write the text to a file");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
