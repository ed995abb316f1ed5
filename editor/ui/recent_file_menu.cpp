/*
 * Builds and fills a fixed set of recent-file actions in a menu. AddRecentFileItems runs once per
 * menu and creates hidden actions with their index bound into the click handler;
 * FillRecentFileItems later writes captions into them, keeping the raw bytes in each action's
 * data, which RecentFileItemCaption reads back unchanged.
 */
#include "editor/ui/recent_file_menu.h"

#include "editor/core/recent_files.h"
#include "editor/ui/text.h"

#include <QByteArray>

namespace penlow {

std::vector<QAction*> AddRecentFileItems(QMenu* menu, int count, std::function<void(int)> onClick) {
  std::vector<QAction*> items;
  menu->setToolTipsVisible(true);  // a shortened entry shows itself whole
  for (int i = 0; i < count; ++i) {
    auto* a = new QAction(menu);
    a->setObjectName(QString("mnuRecentFile%1").arg(i));
    if (i == 0) a->setSeparator(true);
    a->setVisible(false);
    // i is captured by value so each item reports its own index; the menu as context drops the
    // connection with the menu.
    QObject::connect(a, &QAction::triggered, menu, [onClick, i] { onClick(i); });
    menu->addAction(a);
    items.push_back(a);
  }
  return items;
}

void FillRecentFileItems(const std::vector<QAction*>& items, const std::vector<std::string>& all) {
  // An entry with no names at all (an empty or damaged value) has nothing to open.
  std::vector<std::string> captions;
  for (const std::string& c : all)
    if (c.find_first_not_of("/ ") != std::string::npos) captions.push_back(c);
  for (size_t i = 0; i < captions.size() && i < items.size(); ++i) {
    QAction* a = items[i];
    a->setSeparator(false);
    // The raw bytes are kept because the shown text is shortened and has "&" doubled, so it cannot
    // be used to open the file.
    a->setData(QByteArray(captions[i].data(), static_cast<qsizetype>(captions[i].size())));
    QString text = ToQ(ElideMiddle(captions[i], kRecentFileMenuChars));
    text.replace("&", "&&");
    a->setText(RecentFileAccelerator(static_cast<int>(i)) + text);
    a->setToolTip(ToQ(captions[i]));
    a->setVisible(true);
  }
  if (!captions.empty() && !items.empty()) items[0]->setVisible(true);
}

QString RecentFileAccelerator(int index) {
  const int n = index + 1;
  // Index 0 gives "&1 ", index 9 gives "1&0 " (access key 0), and index 10 gives "11 " with no
  // access key.
  if (n < 10) return QString("&%1 ").arg(n);
  if (n == 10) return QStringLiteral("1&0 ");
  return QString("%1 ").arg(n);
}

std::string RecentFileItemCaption(const QAction* item) {
  QByteArray b = item->data().toByteArray();
  return std::string(b.constData(), static_cast<size_t>(b.size()));
}

}  // namespace penlow
