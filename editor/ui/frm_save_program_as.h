// frmSaveProgramAs: "Save Program As". A connection, then a file and a program of it (listed
// from the server, or typed); Save writes the text of the editor window it was opened for.
#pragma once

#include <QWidget>

class QComboBox;
class QListWidget;
class QPushButton;

namespace penlow {

class DocumentTable;
class modGeneral;

class frmSaveProgramAs : public QWidget {
  Q_OBJECT
 public:
  frmSaveProgramAs(modGeneral& general, DocumentTable& table, int slot, QWidget* parent = nullptr);

  int slot() const { return slot_; }

  QListWidget* List1;
  QComboBox* cboFileName;
  QComboBox* cboProgramName;
  QPushButton* cmdSave;
  QPushButton* cmdCancel;

  // The profile at row: logs in when needed and lists its files.
  void List1_Click(int row);
  // The file at index: lists its programs.
  void cboFileName_Click(int index);
  void cmdSave_Click();
  void cmdCancel_Click();

 signals:
  // The text was written to this program.
  void ProgramSaved(const QString& connection, const QString& file, const QString& program);

 protected:
  void closeEvent(QCloseEvent* event) override;
  // Enter on the connection list chooses the connection, as a click does.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  modGeneral& general_;
  DocumentTable& table_;
  const int slot_;
  bool saved_ = false;
};

}  // namespace penlow
