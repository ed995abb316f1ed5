// The images of the frame's toolbar (imgList) and the program's icon, drawn here so that they
// look the same on every desktop, with or without an icon theme.
#pragma once

#include "editor/ui/commands.h"

#include <QIcon>
#include <QImage>
#include <QString>

namespace penlow {

QIcon ToolbarIcon(ToolbarImage image);
QIcon ProgramIcon();
// The program's icon drawn at one size (no display needed); the desktop's icon theme gets
// these sizes.
inline constexpr int kProgramIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};
QImage ProgramIconImage(int size);

}  // namespace penlow
