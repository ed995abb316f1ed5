// libquenclodbc_ui.so: the Quen class library's About window. libquenclodbc.so loads it from
// its own folder only inside a Qt GUI program, so that scripts never pull Qt in.
#include <QApplication>
#include <QMessageBox>

#include "quen/common/about.h"

namespace {

QString Q(const std::u16string& s) { return QString::fromStdU16String(s); }

void ShowAbout(const quenclodbc::AboutTexts& t) {
  QMessageBox box(QMessageBox::Information, Q(t.caption),
                  Q(t.description) + "\n\nVersion " + Q(t.version) + "\nType: " + Q(t.type) + "\n\n" + Q(t.copyright),
                  QMessageBox::Ok, QApplication::activeWindow());
  box.setObjectName("frmQuenAbout");
  box.exec();
}

}  // namespace

extern "C" __attribute__((visibility("default"))) quenclodbc::AboutProvider QuenUiAboutProvider() {
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return nullptr;
  return &ShowAbout;
}
