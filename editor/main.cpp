// penlow: the editor program. Starts the frame window; everything else opens from it.
//
//   penlow [--screenshot FILE]
//
// --screenshot writes a PNG of the frame with its File, Tools and Help menus laid out below it
// once the window is up, and ends the program (for looking at it under a virtual display).

#include "editor/core/general.h"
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

namespace {

bool Set(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

// Qt ends the process with a core dump when it finds no display; say what to do instead.
bool HasDisplay() { return Set("QT_QPA_PLATFORM") || Set("DISPLAY") || Set("WAYLAND_DISPLAY"); }

bool SaveScreenshot(penlow::frmMDI& frame, const QString& file) {
  QPixmap window = frame.grab();
  std::vector<QPixmap> menus;
  for (QMenu* m : {frame.mnuFile, frame.mnuTools, frame.mnuHelp}) {
    m->adjustSize();
    menus.push_back(m->grab());
  }
  const int gap = 12;
  int menusWidth = 0, menusHeight = 0;
  for (const QPixmap& m : menus) {
    menusWidth += m.width() + gap;
    menusHeight = std::max(menusHeight, m.height());
  }
  QPixmap out(std::max(window.width(), menusWidth), window.height() + gap + menusHeight);
  out.fill(QColor(128, 128, 128));
  QPainter p(&out);
  p.drawPixmap(0, 0, window);
  int x = 0;
  for (const QPixmap& m : menus) {
    p.drawPixmap(x, window.height() + gap, m);
    x += m.width() + gap;
  }
  p.end();
  return out.save(file, "PNG");
}

}  // namespace

int main(int argc, char** argv) {
  QString screenshot;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc) {
      screenshot = QString::fromLocal8Bit(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: penlow [--screenshot FILE]\n");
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

  penlow::QtPrompt prompt;
  penlow::modGeneral general(prompt, QApplication::applicationDirPath().toStdString());
  penlow::frmMDI frame(general);
  frame.show();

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
