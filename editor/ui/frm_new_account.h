// frmNewAccount: "Create New Connection" (modal, from the browser's "New" node) and "Edit
// Connection" (modeless, from its context menu). Save stores the profile under its name.
#pragma once

#include <QDialog>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace penlow {

class modGeneral;

class frmNewAccount : public QDialog {
  Q_OBJECT
 public:
  explicit frmNewAccount(modGeneral& general, QWidget* parent = nullptr);

  // Shows an existing profile for editing; its name cannot change.
  void Edit_Connection(const std::string& ConnectionName, const std::string& AccountName, const std::string& IPAddress,
                       const std::string& DatabaseType);

  QLineEdit* txtName;
  QComboBox* cmbDatabaseType;
  QLineEdit* txtIP;
  QLineEdit* txtAccount;
  QPushButton* cmdSave;
  QPushButton* cmdCancel;

 public slots:
  void cmdSave_Click();
  void cmdCancel_Click();

 private:
  modGeneral& general_;
};

}  // namespace penlow
