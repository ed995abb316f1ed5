// The windows of "nothing lost": a side-by-side difference view; "Compare with Server" before a
// save replaces a changed copy; "Local History" of a program's replaced copies; and "Recover
// Unsaved Programs" at start after an editor ended without saving.
#pragma once

#include "editor/core/difference.h"
#include "editor/core/local_files.h"

#include <QDialog>

#include <functional>
#include <string>
#include <vector>

class QLabel;
class QListWidget;
class QPushButton;
class QTableView;

namespace penlow {

// Two texts line by line: line numbers and text of each side, changed rows coloured.
class DiffView : public QWidget {
  Q_OBJECT
 public:
  explicit DiffView(QWidget* parent = nullptr);
  void SetTexts(const std::string& left, const std::string& right, const QString& leftTitle, const QString& rightTitle);
  const std::vector<DiffRow>& Rows() const { return rows_; }
  QTableView* table;

 private:
  std::vector<DiffRow> rows_;
};

class frmCompare : public QDialog {
  Q_OBJECT
 public:
  // The window's text on the left, the server's copy on the right.
  frmCompare(const QString& program, const std::string& windowText, const std::string& serverText, bool deleted,
             QWidget* parent = nullptr);
  DiffView* view;
  QPushButton* cmdOverwrite;
  QPushButton* cmdCancel;
};

class frmLocalHistory : public QDialog {
  Q_OBJECT
 public:
  // restore puts a kept copy into the editor window as an unsaved change.
  frmLocalHistory(const QString& program, std::vector<HistoryEntry> entries, std::string windowText,
                  std::function<void(const std::string&)> restore, QWidget* parent = nullptr);
  QListWidget* lstCopies;
  DiffView* view;
  QPushButton* cmdRestore;
  QPushButton* cmdClose;
  QLabel* lblStatus;

 private:
  void ShowCopy(int row);
  std::vector<HistoryEntry> entries_;
  std::string windowText_;
  std::function<void(const std::string&)> restore_;
};

class frmRecover : public QDialog {
  Q_OBJECT
 public:
  // open makes a window for a record; the chosen ones are then removed from the store.
  frmRecover(std::vector<RecoveredProgram> left, std::function<void(const RecoveryRecord&)> open,
             QWidget* parent = nullptr);
  QListWidget* lstPrograms;
  QPushButton* cmdOpen;
  QPushButton* cmdDiscard;
  QPushButton* cmdLater;

 private:
  void Act(bool open);
  std::vector<RecoveredProgram> left_;
  std::function<void(const RecoveryRecord&)> open_;
};

}  // namespace penlow
