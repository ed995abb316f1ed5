// The mnuRecentFile control array of a window's File menu: hidden items that the recent-file
// list fills. Item 0 starts as a separator and becomes the newest entry once there is one.
#pragma once

#include <QAction>
#include <QMenu>

#include <functional>
#include <string>
#include <vector>

namespace penlow {

// Adds count hidden items to menu; clicking item i calls onClick(i).
std::vector<QAction*> AddRecentFileItems(QMenu* menu, int count, std::function<void(int)> onClick);

// Shows the captions on items 0.. (and item 0 as an entry). Items beyond the captions keep their
// state: an entry that disappeared from the store stays until the window is made again.
void FillRecentFileItems(const std::vector<QAction*>& items, const std::vector<std::string>& captions);

// The number an entry is chosen by from the keyboard: "&1 " to "&9 ", "1&0 ", then plain numbers.
QString RecentFileAccelerator(int index);

// The caption of an item as the list stored it ("connection/file/program", ANSI bytes). The
// item's displayed text doubles "&" so that names with "&" are not shown as access keys.
std::string RecentFileItemCaption(const QAction* item);

}  // namespace penlow
