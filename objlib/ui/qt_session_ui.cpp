/*
 * Supplies the Qt side of the session's UI hooks: warnings go to QMessageBox, and the connect
 * dialog and About box run modally over the active window. TavrinUiProvider returns one static
 * QtSessionUi, and only while the running application is a widgets QApplication.
 */
#include "objlib/ui/qt_session_ui.h"

#include <QApplication>
#include <QMessageBox>

#include "objlib/ui/about_box.h"
#include "objlib/ui/connect_dialog.h"
#include "objlib/ui/ui_prompt.h"

namespace tavrin_ui {

namespace {

class QtPrompt : public UiPrompt {
 public:
  void warning(QWidget* parent, const QString& title, const QString& text) override {
    QMessageBox::warning(parent, title, text);
  }
};

}  // namespace

UiPrompt& qt_prompt() {
  static QtPrompt p;
  return p;
}

bool QtSessionUi::connect_dialog(tavrin::ConnectDetails& details) {
  ConnectDialog d(details, QApplication::activeWindow());
  return d.exec() == QDialog::Accepted;
}

void QtSessionUi::about_box() {
  AboutBox b(QApplication::activeWindow());
  b.exec();
}

}  // namespace tavrin_ui

extern "C" tavrin::SessionUi* TavrinUiProvider() {
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return nullptr;
  static tavrin_ui::QtSessionUi ui;
  return &ui;
}
