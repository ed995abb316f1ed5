#include "editor/ui/recent_file_menu.h"

#include "editor/ui/text.h"

#include <QByteArray>

namespace penlow {

std::vector<QAction*> AddRecentFileItems(QMenu* menu, int count, std::function<void(int)> onClick) {
  std::vector<QAction*> items;
  for (int i = 0; i < count; ++i) {
    auto* a = new QAction(menu);
    a->setObjectName(QString("mnuRecentFile%1").arg(i));
    if (i == 0) a->setSeparator(true);
    a->setVisible(false);
    QObject::connect(a, &QAction::triggered, menu, [onClick, i] { onClick(i); });
    menu->addAction(a);
    items.push_back(a);
  }
  return items;
}

void FillRecentFileItems(const std::vector<QAction*>& items, const std::vector<std::string>& captions) {
  for (size_t i = 0; i < captions.size() && i < items.size(); ++i) {
    QAction* a = items[i];
    a->setSeparator(false);
    a->setData(QByteArray(captions[i].data(), static_cast<qsizetype>(captions[i].size())));
    QString text = ToQ(captions[i]);
    text.replace("&", "&&");
    a->setText(text);
    a->setVisible(true);
  }
  if (!captions.empty() && !items.empty()) items[0]->setVisible(true);
}

std::string RecentFileItemCaption(const QAction* item) {
  QByteArray b = item->data().toByteArray();
  return std::string(b.constData(), static_cast<size_t>(b.size()));
}

}  // namespace penlow
