// Where windows appear: dialogs over the frame, the frame where it was left, editor windows
// cascaded inside the visible part of the frame.
#pragma once

#include <QRect>
#include <QString>

class QMdiArea;
class QMdiSubWindow;
class QWidget;

namespace penlow {

// Moves a top-level window so that it is centred on over, kept inside over's screen.
void CentreOn(QWidget* window, const QWidget* over);

// The frame's first size and place on a screen with this free area: two thirds of it, centred.
QRect DefaultFrameGeometry(const QRect& available);

// The frame's geometry as a setting ("x,y,width,height[,max]") and back; a text that is not one,
// or a rectangle off every screen, gives an empty rectangle.
QString FrameGeometryText(const QRect& normal, bool maximized);
QRect FrameGeometryFromText(const QString& text, bool* maximized);

// Places a new editor window one step down and right of the last one, starting again at the
// top left when it would reach past the area's visible part; never larger than that part less
// two steps of the cascade.
void PlaceSubWindow(QMdiArea* area, QMdiSubWindow* window);

}  // namespace penlow
