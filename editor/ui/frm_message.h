// frmMessage: "System Messages", where compile output and other server replies are shown.
#pragma once

#include <QWidget>

#include <functional>
#include <string>

class QPlainTextEdit;
class QPushButton;

namespace penlow {

class frmMessage : public QWidget {
  Q_OBJECT
 public:
  explicit frmMessage(QWidget* parent = nullptr);

  // Shows the message (bytes in the ANSI code page), not modal. With goToLine, compiler lines
  // that name a program line ("0012 text", "*** Error line 12: ...") become links that call it with the line number.
  void Show_Message(const std::string& message, std::function<void(int line)> goToLine = {});
  // The line numbers of the links shown, in order.
  QList<int> LinkedLines() const;
  // Follows the link at a position of the text, as a click does; false when there is none.
  bool ActivateLinkAt(int position);

  QPlainTextEdit* txtMessage;
  QPushButton* cmdOk;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Escape closes the window, as it closes a dialog.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  std::function<void(int)> goToLine_;
  QList<int> links_;
};

}  // namespace penlow
