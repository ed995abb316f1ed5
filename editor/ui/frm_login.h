// frmLogin: "Orvane Login" for every database type. Filled from CurrentConnection; OK logs in
// through ConnectSession and closes only when the profile then has a session, so that the
// user can correct a failed login.
#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace penlow {

class modGeneral;

class frmLogin : public QDialog {
  Q_OBJECT
 public:
  explicit frmLogin(modGeneral& general, QWidget* parent = nullptr);

  QLineEdit* txtConnection;
  QLineEdit* txtAccount;
  QLineEdit* txtHostName;
  QLineEdit* txtUserName;
  QLineEdit* txtPassWord;
  QPushButton* cmdOK;
  QPushButton* cmdCancel;

 public slots:
  void cmdOK_Click();
  void cmdCancel_Click();

 private:
  modGeneral& general_;
};

// Shows the login window modally when the profile has no session yet; true when it has one.
bool EnsureLoggedIn(modGeneral& general, QWidget* parent);

}  // namespace penlow
