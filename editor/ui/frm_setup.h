// frmSetup: the Setup window (Help > Setup), modeless. Loads the Options values with their
// defaults; Save checks the indent against the margin and stores, Cancel closes.
#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;
class QPushButton;

namespace penlow {

class modGeneral;

class frmSetup : public QWidget {
  Q_OBJECT
 public:
  frmSetup(modGeneral& general, QWidget* parent = nullptr);

  QComboBox* cboOrvaneFlavor;
  QComboBox* cboBasicType;
  QCheckBox* chkTornvelCompile;
  QLineEdit* txtIndent;
  QLineEdit* txtMargin;
  QSpinBox* spnLocalHistory;
  QPushButton* cmdSave;
  QPushButton* cmdCancel;

 public slots:
  void cmdSave_Click();
  void cmdCancel_Click();

 private:
  void Form_Load();

  modGeneral& general_;
};

}  // namespace penlow
