// The images of the frame's toolbar (imgList) and the program's icon, drawn here so that they
// look the same on every desktop, with or without an icon theme.
#pragma once

#include "editor/ui/commands.h"

#include <QIcon>

namespace penlow {

QIcon ToolbarIcon(ToolbarImage image);
QIcon ProgramIcon();

}  // namespace penlow
