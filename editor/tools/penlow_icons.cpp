// Writes the program's icon for the desktop's icon theme, drawn by the code that draws the
// window icon, as DIR/NxN/apps/penlow.png for every size the editor draws.
//
//   penlow_icons DIR

#include "editor/ui/toolbar_icons.h"

#include <QDir>
#include <QString>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: penlow_icons DIR\n");
    return 2;
  }
  const QString top = QString::fromLocal8Bit(argv[1]);
  for (int size : penlow::kProgramIconSizes) {
    const QString dir = QStringLiteral("%1/%2x%2/apps").arg(top).arg(size);
    const QString file = dir + QStringLiteral("/penlow.png");
    if (!QDir().mkpath(dir) || !penlow::ProgramIconImage(size).save(file, "PNG")) {
      std::fprintf(stderr, "penlow_icons: cannot write %s\n", file.toLocal8Bit().constData());
      return 1;
    }
  }
  return 0;
}
