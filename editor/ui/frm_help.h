// frmHelp: "ReadMe.rtf" from the editor's data folder in a read-only rich-text box.
#pragma once

#include <QWidget>

class QTextBrowser;

namespace penlow {

class modGeneral;

class frmHelp : public QWidget {
  Q_OBJECT
 public:
  frmHelp(modGeneral& general, QWidget* parent = nullptr);

  QTextBrowser* RichTextBox1;
};

}  // namespace penlow
