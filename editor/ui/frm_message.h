// frmMessage: "System Messages", where compile output and other server replies are shown.
#pragma once

#include <QWidget>

#include <string>

class QPlainTextEdit;
class QPushButton;

namespace penlow {

class frmMessage : public QWidget {
  Q_OBJECT
 public:
  explicit frmMessage(QWidget* parent = nullptr);

  // Shows the message (bytes in the ANSI code page), not modal.
  void Show_Message(const std::string& message);

  QPlainTextEdit* txtMessage;
  QPushButton* cmdOk;
};

}  // namespace penlow
