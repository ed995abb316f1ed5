/*
 * Builds the login window with five labelled fields and OK and Cancel buttons, and prefills
 * connection name, account and host from the current connection profile. OK passes the typed
 * account, host, user and password to ConnectSession and accepts only when the profile then has a
 * session. Cancel marks the login as failed and rejects. EnsureLoggedIn skips the window when a
 * session already exists; otherwise it runs the window modally and then reports whether a session
 * exists.
 */
#include "editor/ui/frm_login.h"

#include "editor/core/general.h"
#include "editor/ui/text.h"

#include <QApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace penlow {

frmLogin::frmLogin(modGeneral& general, QWidget* parent) : QDialog(parent), general_(general) {
  setObjectName("frmLogin");
  setWindowTitle("Orvane Login");
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  // Captures form by reference and fills the member pointer passed in. Each field is named so it
  // can be found by object name and is added to the form beside its label.
  auto field = [&](QLineEdit*& edit, const char* name, const char* label) {
    edit = new QLineEdit(this);
    edit->setObjectName(name);
    form->addRow(label, edit);
  };
  field(txtConnection, "txtConnection", "Connection Name");
  field(txtAccount, "txtAccount", "Account");
  field(txtHostName, "txtHostName", "Host Name");
  field(txtUserName, "txtUserName", "&User Name:");
  field(txtPassWord, "txtPassWord", "&Password:");
  txtPassWord->setEchoMode(QLineEdit::Password);
  layout->addLayout(form);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  cmdOK = new QPushButton("OK", this);
  cmdOK->setObjectName("cmdOK");
  cmdOK->setDefault(true);
  cmdCancel = new QPushButton("Cancel", this);
  cmdCancel->setObjectName("cmdCancel");
  buttons->addWidget(cmdOK);
  buttons->addWidget(cmdCancel);
  layout->addLayout(buttons);
  connect(cmdOK, &QPushButton::clicked, this, &frmLogin::cmdOK_Click);
  connect(cmdCancel, &QPushButton::clicked, this, &frmLogin::cmdCancel_Click);

  const ConnectionInfo& c = general_.CurrentConnection;
  txtConnection->setText(ToQ(c.ConnectionName));
  txtAccount->setText(ToQ(c.AccountName));
  txtHostName->setText(ToQ(c.IPAddress));
  // Focus starts on the user name because the profile fields come already filled.
  txtUserName->setFocus();
}

void frmLogin::cmdOK_Click() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // LoginSucceeded only records ConnectSession's result; whether the window closes depends on the
  // session check below.
  general_.LoginSucceeded = general_.ConnectSession(FromQ(txtAccount->text()), FromQ(txtHostName->text()),
                                                    FromQ(txtUserName->text()), FromQ(txtPassWord->text()));
  // The password is not kept on screen either; a retry types it again.
  txtPassWord->clear();
  QApplication::restoreOverrideCursor();
  // With no session, the window stays open and keeps every field except the password, ready for
  // another try.
  if (general_.Session(general_.CurrentConnection.ConnectionName) != nullptr) accept();
}

void frmLogin::cmdCancel_Click() {
  general_.LoginSucceeded = false;
  reject();
}

bool EnsureLoggedIn(modGeneral& general, QWidget* parent) {
  if (general.Session(general.CurrentConnection.ConnectionName) != nullptr) return true;
  frmLogin login(general, parent);
  login.exec();
  // Asks about the session again instead of using exec's result, so closing the window any way
  // gives the same answer.
  return general.Session(general.CurrentConnection.ConnectionName) != nullptr;
}

}  // namespace penlow
