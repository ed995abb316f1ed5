/*
 * Draws the toolbar images and the program's icon with QPainter instead of loading image files.
 * ToolbarIcon paints one image on a transparent 48-pixel pixmap through Draw, which picks shapes
 * by ToolbarImage with the helpers Page, Lines and Arrow, all in 48-unit pixmap coordinates.
 * ProgramIcon collects ProgramIconImage at each size in kProgramIconSizes, each painted at its own
 * scale.
 */
#include "editor/ui/toolbar_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace penlow {

namespace {

constexpr int kSize = 48;  // drawn large, scaled down by the toolbar

const QColor kInk(60, 60, 70);
const QColor kPaper(250, 250, 245);
const QColor kBlue(40, 100, 180);

// A page outline with its top-right corner cut off by a fold of 30% of the width (8.4 for a
// 28-wide page), plus two lines for the crease; it uses whatever pen is current and leaves the
// brush set to paper.
void Page(QPainter& p, QRectF r) {
  QPainterPath path;
  const qreal fold = r.width() * 0.3;
  path.moveTo(r.left(), r.top());
  path.lineTo(r.right() - fold, r.top());
  path.lineTo(r.right(), r.top() + fold);
  path.lineTo(r.right(), r.bottom());
  path.lineTo(r.left(), r.bottom());
  path.closeSubpath();
  p.setBrush(kPaper);
  p.drawPath(path);
  p.drawLine(QPointF(r.right() - fold, r.top()), QPointF(r.right() - fold, r.top() + fold));
  p.drawLine(QPointF(r.right() - fold, r.top() + fold), QPointF(r.right(), r.top() + fold));
}

// Draws n lines step apart; every line ends at x + w, and an indent moves only its start. indents,
// when given, needs n entries.
void Lines(QPainter& p, qreal x, qreal y, qreal w, int n, qreal step, const qreal* indents = nullptr) {
  for (int i = 0; i < n; ++i) {
    qreal in = indents ? indents[i] : 0;
    p.drawLine(QPointF(x + in, y + i * step), QPointF(x + w, y + i * step));
  }
}

// Angles run counter-clockwise from three o'clock: the left arrow starts at 160° and sweeps back
// to 0°, the right one sweeps from 20° to 180°; the head is drawn at the matching end of the box.
// It leaves the pen off and the brush blue.
void Arrow(QPainter& p, bool left) {
  QPainterPath arc;
  QRectF box(10, 14, 28, 24);
  if (left) {
    arc.arcMoveTo(box, 160);
    arc.arcTo(box, 160, -160);
  } else {
    arc.arcMoveTo(box, 20);
    arc.arcTo(box, 20, 160);
  }
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(kBlue, 4, Qt::SolidLine, Qt::RoundCap));
  p.drawPath(arc);
  QPointF tip = left ? QPointF(10, 24) : QPointF(38, 24);
  QPolygonF head;
  head << tip + QPointF(left ? -5 : 5, -6) << tip + QPointF(left ? 7 : -7, -4) << tip + QPointF(0, 7);
  p.setPen(Qt::NoPen);
  p.setBrush(kBlue);
  p.drawPolygon(head);
}

void Draw(QPainter& p, ToolbarImage image) {
  // The default pen is set first; images that need another colour or width replace it, and a value
  // not tested below leaves the pixmap transparent.
  p.setPen(QPen(kInk, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  if (image == ToolbarImage::kNew) {
    Page(p, QRectF(10, 4, 28, 38));
    p.setPen(QPen(QColor(30, 150, 60), 4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(36, 32), QPointF(36, 46));
    p.drawLine(QPointF(29, 39), QPointF(43, 39));
  } else if (image == ToolbarImage::kOpen) {
    QPainterPath folder;
    folder.moveTo(4, 12);
    folder.lineTo(16, 12);
    folder.lineTo(20, 16);
    folder.lineTo(40, 16);
    folder.lineTo(40, 40);
    folder.lineTo(4, 40);
    folder.closeSubpath();
    p.setBrush(QColor(235, 190, 80));
    p.drawPath(folder);
    QPolygonF front;
    front << QPointF(10, 22) << QPointF(46, 22) << QPointF(40, 40) << QPointF(4, 40);
    p.setBrush(QColor(250, 215, 110));
    p.drawPolygon(front);
  } else if (image == ToolbarImage::kSave) {
    p.setBrush(kBlue);
    p.drawRoundedRect(QRectF(6, 6, 36, 36), 3, 3);
    p.setBrush(kPaper);
    p.drawRect(QRectF(13, 6, 22, 14));
    p.setBrush(QColor(200, 200, 200));
    p.drawRect(QRectF(12, 27, 24, 15));
  } else if (image == ToolbarImage::kPrint) {
    p.setBrush(kPaper);
    p.drawRect(QRectF(14, 4, 20, 14));
    p.setBrush(QColor(170, 170, 180));
    p.drawRoundedRect(QRectF(4, 18, 40, 18), 3, 3);
    p.setBrush(kPaper);
    p.drawRect(QRectF(14, 30, 20, 14));
    Lines(p, 18, 36, 12, 2, 4);
  } else if (image == ToolbarImage::kCut) {
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(8, 30, 12, 12));
    p.drawEllipse(QRectF(28, 30, 12, 12));
    p.setPen(QPen(kInk, 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(17, 31), QPointF(34, 4));
    p.drawLine(QPointF(31, 31), QPointF(14, 4));
  } else if (image == ToolbarImage::kCopy) {
    Page(p, QRectF(6, 4, 24, 30));
    Page(p, QRectF(18, 14, 24, 30));
    Lines(p, 22, 26, 16, 3, 5);
  } else if (image == ToolbarImage::kPaste) {
    p.setBrush(QColor(190, 140, 80));
    p.drawRoundedRect(QRectF(6, 8, 30, 36), 3, 3);
    p.setBrush(QColor(170, 170, 180));
    p.drawRoundedRect(QRectF(14, 4, 14, 8), 2, 2);
    Page(p, QRectF(20, 18, 22, 28));
  } else if (image == ToolbarImage::kDelete) {
    p.setPen(QPen(QColor(200, 40, 40), 6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(12, 12), QPointF(36, 36));
    p.drawLine(QPointF(36, 12), QPointF(12, 36));
  } else if (image == ToolbarImage::kUndo) {
    Arrow(p, true);
  } else if (image == ToolbarImage::kRedo) {
    Arrow(p, false);
  } else if (image == ToolbarImage::kCompile) {
    p.setBrush(QColor(40, 160, 70));
    QPolygonF play;
    play << QPointF(12, 6) << QPointF(42, 24) << QPointF(12, 42);
    p.drawPolygon(play);
  } else if (image == ToolbarImage::kFormat) {
    // Six indents for the six lines drawn below, stepping in and out like nested blocks.
    const qreal indents[] = {0, 8, 8, 16, 8, 0};
    p.setPen(QPen(kInk, 3.5, Qt::SolidLine, Qt::RoundCap));
    Lines(p, 6, 8, 36, 6, 6.4, indents);
  }
}

}  // namespace

QIcon ToolbarIcon(ToolbarImage image) {
  QPixmap pm(kSize, kSize);
  pm.fill(Qt::transparent);
  {
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    Draw(p, image);
  }
  return QIcon(pm);
}

QImage ProgramIconImage(int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // Drawn on a 64-unit square, so that every size is drawn rather than scaled from one picture.
  p.scale(size / 64.0, size / 64.0);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(40, 100, 180));
  p.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
  // A nib over a line of text.
  p.setBrush(QColor(250, 250, 245));
  QPolygonF nib;
  nib << QPointF(40, 10) << QPointF(52, 22) << QPointF(26, 48) << QPointF(12, 52) << QPointF(16, 38);
  p.drawPolygon(nib);
  p.setPen(QPen(QColor(40, 100, 180), 3));
  p.drawLine(QPointF(14, 50), QPointF(30, 34));
  // The painter is ended before the image is returned, so the painting is complete in it.
  p.end();
  return image;
}

QIcon ProgramIcon() {
  QIcon icon;
  // One pixmap per size lets Qt pick the nearest drawn size instead of scaling a single one.
  for (int size : kProgramIconSizes) icon.addPixmap(QPixmap::fromImage(ProgramIconImage(size)));
  return icon;
}

}  // namespace penlow
