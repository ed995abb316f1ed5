// penlow: the editor program. Starts the frame window; everything else opens from it.
//
//   penlow [--screenshot FILE]
//   penlow --format [--margin N] [--indent N] [-i] [FILE...]
//   penlow --check [--kind orvane|vondrel|quen] FILE...
//
// --screenshot writes a PNG of the frame, its menus and the windows of its Help menu once the
// window is up, and ends the program (for looking at it under a virtual display). Nobody is
// there to answer a message box then: messages go to standard error instead.

#include "connections/prompt.h"
#include "editor/core/check_command.h"
#include "editor/core/format_command.h"
#include "editor/core/general.h"
#include "editor/ui/documents.h"
#include "editor/ui/frm_mdi.h"
#include "editor/ui/qt_prompt.h"
#include "editor/ui/toolbar_icons.h"

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

bool Set(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

// Qt ends the process with a core dump when it finds no display; say what to do instead.
bool HasDisplay() { return Set("QT_QPA_PLATFORM") || Set("DISPLAY") || Set("WAYLAND_DISPLAY"); }

// One row of pictures below another, on a grey ground.
QPixmap Rows(const std::vector<std::vector<QPixmap>>& rows) {
  const int gap = 12;
  int width = 0, height = 0;
  for (const auto& row : rows) {
    int w = 0, h = 0;
    for (const QPixmap& p : row) {
      w += p.width() + gap;
      h = std::max(h, p.height());
    }
    width = std::max(width, w);
    height += h + gap;
  }
  QPixmap out(width, height);
  out.fill(QColor(128, 128, 128));
  QPainter painter(&out);
  int y = 0;
  for (const auto& row : rows) {
    int x = 0, h = 0;
    for (const QPixmap& p : row) {
      painter.drawPixmap(x, y, p);
      x += p.width() + gap;
      h = std::max(h, p.height());
    }
    y += h + gap;
  }
  return out;
}

// The frame; below it its File, Tools and Help menus; below them the Setup, About and Read Me
// windows as the Help menu opens them.
bool SaveScreenshot(penlow::frmMDI& frame, const QString& file) {
  std::vector<std::vector<QPixmap>> rows{{frame.grab()}, {}, {}};
  for (QMenu* m : {frame.mnuFile, frame.mnuTools, frame.mnuHelp}) {
    m->adjustSize();
    rows[1].push_back(m->grab());
  }
  const std::pair<QAction*, const char*> windows[] = {
      {frame.mnuSetup, "frmSetup"}, {frame.mnuAbout, "frmAbout"}, {frame.mnuReadMe, "frmHelp"}};
  for (const auto& [item, name] : windows) {
    item->trigger();
    QApplication::processEvents();
    if (auto* w = frame.findChild<QWidget*>(name)) rows[2].push_back(w->grab());
  }
  return Rows(rows).save(file, "PNG");
}

void Usage(std::FILE* to) {
  std::fprintf(to,
               "usage: penlow [--screenshot FILE]\n"
               "       penlow --format [--margin N] [--indent N] [-i] [FILE...]\n"
               "       penlow --check [--kind orvane|vondrel|quen] FILE...\n"
               "  --screenshot FILE  write a PNG of the frame window, its menus and its Help windows,\n"
               "                     then end; messages go to standard error instead of boxes\n"
               "  --format           re-indent BASIC programs without a window (penlow --format --help)\n"
               "  --check            check BASIC programs without a window (penlow --check --help)\n"
               "  -h, --help         show this text\n"
               "Settings are kept in the store named by PENLOW_REGISTRY (default: the machine's store).\n");
}

}  // namespace

int main(int argc, char** argv) {
  // The formatter and the checker need no display, so they run before anything of Qt starts.
  if (argc > 1 && std::strcmp(argv[1], "--format") == 0)
    return penlow::RunFormatCommand(std::vector<std::string>(argv + 2, argv + argc), stdin, stdout, stderr);
  if (argc > 1 && std::strcmp(argv[1], "--check") == 0)
    return penlow::RunCheckCommand(std::vector<std::string>(argv + 2, argv + argc),
                                   penlow::DataFolder(penlow::ProgramDirectory(argv[0])), stdin, stdout, stderr);
  QString screenshot;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--screenshot") == 0) {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "penlow: --screenshot needs a file name\n");
        return 2;
      }
      screenshot = QString::fromLocal8Bit(argv[++i]);
    } else if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
      Usage(stdout);
      return 0;
    } else {
      std::fprintf(stderr, "penlow: unknown argument \"%s\"\n", argv[i]);
      Usage(stderr);
      return 2;
    }
  }
  if (!HasDisplay()) {
    std::fprintf(stderr,
                 "penlow: there is no display to show the editor on.\n"
                 "  On a desktop, start it from a terminal of that desktop, or set DISPLAY (for example\n"
                 "  DISPLAY=:0). On a machine without one, run it under a virtual display:\n"
                 "    xvfb-run -a penlow --screenshot penlow.png     (Debian package xvfb)\n"
                 "  or connect with ssh -X.\n");
    return 2;
  }

  QApplication app(argc, argv);
  QApplication::setApplicationName("Penlow");
  QApplication::setApplicationVersion(PENLOW_VERSION);
  QApplication::setWindowIcon(penlow::ProgramIcon());

  penlow::QtPrompt boxes;
  penlow::UnattendedPrompt unattended;
  penlow::Prompt& prompt = screenshot.isEmpty() ? static_cast<penlow::Prompt&>(boxes) : unattended;
  penlow::modGeneral general(prompt, QApplication::applicationDirPath().toStdString());
  general.BeepHook = [] { QApplication::beep(); };
  general.WaitCursorHook = [](bool on) {
    if (on) {
      QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
      QApplication::restoreOverrideCursor();
    }
  };
  // Unsaved text is kept here while the editor runs; what an editor that died left is offered.
  penlow::RecoveryStore recovery(penlow::UserDataFolder() / "recovery");
  std::string recoveryProblem;
  if (recovery.Open(&recoveryProblem)) {
    general.Recovery = &recovery;
  } else {
    prompt.Message("Unsaved text cannot be kept for recovery: " + recoveryProblem, "Penlow", penlow::Buttons::kOk,
                   penlow::Icon::kExclamation);
  }
  penlow::frmMDI frame(general);
  auto* documents = new penlow::Documents(general, frame);  // owned by the frame
  frame.show();
  if (screenshot.isEmpty()) QTimer::singleShot(0, documents, [documents] { documents->OfferRecovery(); });

  if (!screenshot.isEmpty()) {
    int status = 0;
    QTimer::singleShot(500, &frame, [&] {
      if (!SaveScreenshot(frame, screenshot)) {
        std::fprintf(stderr, "penlow: could not write %s\n", screenshot.toLocal8Bit().constData());
        status = 1;
      }
      QApplication::quit();
    });
    int rc = app.exec();
    return status ? status : rc;
  }
  return app.exec();
}
