// frmAbout: the program's title, version, a sentence about it and a no-warranty notice.
#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace penlow {

class frmAbout : public QWidget {
  Q_OBJECT
 public:
  explicit frmAbout(QWidget* parent = nullptr);

  QLabel* picIcon;
  QLabel* lblTitle;
  QLabel* lblVersion;
  QLabel* lblDescription;
  QLabel* lblDisclaimer;
  QPushButton* cmdOK;
};

}  // namespace penlow
