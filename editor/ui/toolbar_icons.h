// The images of the frame's toolbar (imgList) and the program's icon, drawn here so that they
// look the same on every desktop, with or without an icon theme.
#pragma once

#include <QIcon>
#include <QString>

namespace penlow {

QIcon ToolbarIcon(const QString& key);
QIcon ProgramIcon();

}  // namespace penlow
