#include "editor/ui/placement.h"

#include <QGuiApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>
#include <QStringList>
#include <QWidget>

#include <algorithm>

namespace penlow {

namespace {

constexpr int kCascadeStep = 24;

QRect ScreenArea(const QWidget* w) {
  QScreen* s = w != nullptr && w->screen() != nullptr ? w->screen() : QGuiApplication::primaryScreen();
  return s != nullptr ? s->availableGeometry() : QRect();
}

// The rectangle moved (and if need be shrunk) to lie inside bounds.
QRect KeptInside(QRect r, const QRect& bounds) {
  if (bounds.isEmpty()) return r;
  r.setWidth(std::min(r.width(), bounds.width()));
  r.setHeight(std::min(r.height(), bounds.height()));
  if (r.right() > bounds.right()) r.moveRight(bounds.right());
  if (r.bottom() > bounds.bottom()) r.moveBottom(bounds.bottom());
  if (r.left() < bounds.left()) r.moveLeft(bounds.left());
  if (r.top() < bounds.top()) r.moveTop(bounds.top());
  return r;
}

}  // namespace

void CentreOn(QWidget* window, const QWidget* over) {
  if (window == nullptr) return;
  const QWidget* anchor = over != nullptr && over->isVisible() ? over : nullptr;
  const QRect screen = ScreenArea(anchor != nullptr ? anchor : window);
  const QPoint centre = anchor != nullptr ? anchor->frameGeometry().center() : screen.center();
  // A window not shown yet has not been laid out: take the size that showing it would give.
  if (!window->isVisible() && !window->testAttribute(Qt::WA_Resized)) window->adjustSize();
  QRect r(QPoint(0, 0), window->frameGeometry().size());
  r.moveCenter(centre);
  window->move(KeptInside(r, screen).topLeft());
}

QRect DefaultFrameGeometry(const QRect& available) {
  if (available.isEmpty()) return QRect(0, 0, 900, 640);
  QRect r(0, 0, available.width() * 2 / 3, available.height() * 2 / 3);
  r.setWidth(std::max(r.width(), std::min(900, available.width())));
  r.setHeight(std::max(r.height(), std::min(640, available.height())));
  r.moveCenter(available.center());
  return r;
}

QString FrameGeometryText(const QRect& normal, bool maximized) {
  QString t = QString("%1,%2,%3,%4").arg(normal.x()).arg(normal.y()).arg(normal.width()).arg(normal.height());
  if (maximized) t += ",max";
  return t;
}

QRect FrameGeometryFromText(const QString& text, bool* maximized) {
  *maximized = false;
  const QStringList parts = text.split(',');
  if (parts.size() != 4 && !(parts.size() == 5 && parts[4] == "max")) return {};
  int v[4];
  for (int i = 0; i < 4; ++i) {
    bool ok = false;
    v[i] = parts[i].trimmed().toInt(&ok);
    if (!ok) return {};
  }
  if (v[2] < 200 || v[3] < 150) return {};
  QRect r(v[0], v[1], v[2], v[3]);
  // A place on a screen that is no longer there (a monitor unplugged) is no place to open.
  bool seen = false;
  for (QScreen* s : QGuiApplication::screens())
    if (s->availableGeometry().intersects(r)) seen = true;
  if (!seen) return {};
  *maximized = parts.size() == 5;
  return r;
}

void PlaceSubWindow(QMdiArea* area, QMdiSubWindow* window) {
  if (area == nullptr || window == nullptr) return;
  const QRect visible = area->viewport()->rect();
  QSize size = window->size();
  // Room for a few steps of the cascade, so that a window filling what the docks leave of the
  // area does not hide every other one at the same place.
  const QSize room = visible.size() - QSize(2 * kCascadeStep, 2 * kCascadeStep);
  if (!visible.isEmpty()) size = size.boundedTo(room.isValid() && !room.isEmpty() ? room : visible.size());
  // One step past the newest other window that is still in the normal state.
  QPoint at(0, 0);
  for (QMdiSubWindow* w : area->subWindowList(QMdiArea::CreationOrder)) {
    if (w == window || !w->isVisible() || w->isMinimized() || w->isMaximized()) continue;
    at = w->pos() + QPoint(kCascadeStep, kCascadeStep);
  }
  if (at.x() + size.width() > visible.width() || at.y() + size.height() > visible.height()) at = QPoint(0, 0);
  window->resize(size);
  window->move(at);
}

}  // namespace penlow
