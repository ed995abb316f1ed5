/*
 * Form for one connection profile: a name, a database type, a server address or DSN, and an
 * account. The constructor builds and wires the widgets for a new profile. Edit_Connection instead
 * fills them from an existing profile, locks the name and shows the window modeless. Save stores
 * the fields through SaveProfile under the name and closes the dialog as accepted; a refusal or
 * failure leaves it open.
 */
#include "editor/ui/frm_new_account.h"

#include "connections/profiles.h"
#include "editor/core/general.h"
#include "editor/ui/text.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace penlow {

frmNewAccount::frmNewAccount(modGeneral& general, QWidget* parent) : QDialog(parent), general_(general) {
  setObjectName("frmNewAccount");
  setWindowTitle("Create New Connection");
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  txtName = new QLineEdit(this);
  txtName->setObjectName("txtName");
  txtName->setToolTip("Enter any name for your Connection");
  cmbDatabaseType = new QComboBox(this);
  cmbDatabaseType->setObjectName("cmbDatabaseType");
  // One choice per kDatabaseTypes entry, in that order; Edit_Connection may append one more.
  for (const char* t : kDatabaseTypes) cmbDatabaseType->addItem(t);
  txtIP = new QLineEdit(this);
  txtIP->setObjectName("txtIP");
  txtIP->setToolTip("Server IP or host name for Halvo, DSN for Ganth Quen");
  txtAccount = new QLineEdit(this);
  txtAccount->setObjectName("txtAccount");
  txtAccount->setToolTip("The name of the account or the account path");
  form->addRow("Connection Name", txtName);
  form->addRow("Database Type", cmbDatabaseType);
  form->addRow("Server IP, DSN or Host Name", txtIP);
  form->addRow("Account Name", txtAccount);
  layout->addLayout(form);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  cmdSave = new QPushButton("Save", this);
  cmdSave->setObjectName("cmdSave");
  // As the default button, Enter pressed in any field runs Save.
  cmdSave->setDefault(true);
  cmdCancel = new QPushButton("Cancel", this);
  cmdCancel->setObjectName("cmdCancel");
  buttons->addWidget(cmdSave);
  buttons->addWidget(cmdCancel);
  layout->addLayout(buttons);
  connect(cmdSave, &QPushButton::clicked, this, &frmNewAccount::cmdSave_Click);
  connect(cmdCancel, &QPushButton::clicked, this, &frmNewAccount::cmdCancel_Click);
}

void frmNewAccount::Edit_Connection(const std::string& ConnectionName, const std::string& AccountName,
                                    const std::string& IPAddress, const std::string& DatabaseType) {
  setWindowTitle("Edit Connection");
  txtName->setText(ToQ(ConnectionName));
  txtAccount->setText(ToQ(AccountName));
  txtIP->setText(ToQ(IPAddress));
  // The type comes upper-cased; shown (and saved again) as it is.
  QString type = ToQ(DatabaseType);
  // A non-editable combo only selects text already among its items, so a type missing from the
  // list is appended first or setCurrentText would leave the old choice.
  if (cmbDatabaseType->findText(type) < 0) cmbDatabaseType->addItem(type);
  cmbDatabaseType->setCurrentText(type);
  // SaveProfile stores under the name, so locking it makes Save rewrite this profile rather than
  // create another.
  txtName->setEnabled(false);
  // Shown with show(), not exec(), so the caller continues at once and learns nothing of the
  // result.
  setModal(false);
  show();
}

void frmNewAccount::cmdSave_Click() {
  std::string type = FromQ(cmbDatabaseType->currentText());
  // The type is checked before the name, so a jBase choice is refused with a message and the
  // dialog stays open.
  if (KindOfType(type) == DatabaseKind::kJBase) {
    general_.prompt().Message("jBase is not implemented yet", "", Buttons::kOk, Icon::kNone);
    return;
  }
  std::string name = FromQ(txtName->text());
  // An empty name closes the dialog as cancelled, and nothing is stored.
  if (name.empty()) {
    reject();
    return;
  }
  // Any nonzero result is a failure; the dialog stays open with the fields as typed.
  if (SaveProfile(name, type, FromQ(txtIP->text()), FromQ(txtAccount->text())) != 0) {
    general_.prompt().Message("Error opening or creating registry key -- aborting.", "", Buttons::kOk, Icon::kNone);
    return;
  }
  accept();
}

void frmNewAccount::cmdCancel_Click() { reject(); }

}  // namespace penlow
