/*
 * Builds the modal About dialog: a style-supplied information icon beside the name and version
 * line, above an OK button that accepts it. Each time it is shown it centres over its owner, or
 * over the primary screen when it has none.
 */
#include "objlib/ui/about_box.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "objlib/ui/connect_dialog.h"

namespace tavrin_ui {

AboutBox::AboutBox(QWidget* owner) : QDialog(owner) {
  setObjectName("TavrinAboutBox");
  setWindowTitle("About Tavrin");
  setModal(true);
  auto* icon = new QLabel(this);
  icon->setObjectName("icon");
  // The icon comes from the current style, scaled to 32 x 32 pixels.
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
  auto* line = new QLabel("Tavrin - ActiveX Control, Version 3.0", this);
  line->setObjectName("version");
  auto* buttons = new QDialogButtonBox(this);
  QPushButton* ok = buttons->addButton("OK", QDialogButtonBox::AcceptRole);
  ok->setDefault(true);
  // OK is the default button and the only one, so Enter and the button both accept.
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

  auto* row = new QHBoxLayout;
  row->addWidget(icon, 0, Qt::AlignTop);
  row->addWidget(line, 1);
  auto* top = new QVBoxLayout(this);
  top->addLayout(row);
  top->addWidget(buttons);
  // 233 x 57 dialog units at the designed font.
  setMinimumSize(350, 93);
}

void AboutBox::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Centring runs after the base show handling, once the dialog's size is settled.
  centre_over(this, parentWidget());
}

}  // namespace tavrin_ui
