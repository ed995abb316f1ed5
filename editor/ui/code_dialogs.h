// The editor control's own dialogs: Find, Replace, Go To Line and its settings. Each works on
// the control that owns it through DialogControl, so the control's adapter needs none of them.
#pragma once

#include <Qsci/qsciscintilla.h>

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace penlow {

// What the dialogs ask of their control beyond QScintilla's members: the searches, which keep
// the last text for Find Next, and going to a line.
class DialogControl : public QsciScintilla {
 public:
  using QsciScintilla::QsciScintilla;
  virtual bool Find(const QString& text, bool matchCase, bool wholeWord) = 0;
  virtual bool FindNext() = 0;
  virtual int ReplaceAll(const QString& text, const QString& replacement, bool matchCase, bool wholeWord) = 0;
  virtual void GotoLine(int line) = 0;  // from 1
};

class FindDialog : public QDialog {
  Q_OBJECT
 public:
  explicit FindDialog(DialogControl* control);
  QLineEdit* txtFind;
  QCheckBox* chkMatchCase;
  QCheckBox* chkWholeWord;
  QPushButton* cmdFindNext;
  QPushButton* cmdCancel;
  QLabel* lblStatus;
  void cmdFindNext_Click();

 private:
  DialogControl* control_;
};

class ReplaceDialog : public QDialog {
  Q_OBJECT
 public:
  explicit ReplaceDialog(DialogControl* control);
  QLineEdit* txtFind;
  QLineEdit* txtReplace;
  QCheckBox* chkMatchCase;
  QCheckBox* chkWholeWord;
  QPushButton* cmdFindNext;
  QPushButton* cmdReplace;
  QPushButton* cmdReplaceAll;
  QPushButton* cmdCancel;
  QLabel* lblStatus;
  void cmdFindNext_Click();
  void cmdReplace_Click();
  void cmdReplaceAll_Click();

 private:
  DialogControl* control_;
};

class GotoDialog : public QDialog {
  Q_OBJECT
 public:
  explicit GotoDialog(DialogControl* control);
  QSpinBox* txtLine;
  QPushButton* cmdOK;
  QPushButton* cmdCancel;
  void cmdOK_Click();

 private:
  DialogControl* control_;
};

// The control's own settings: font size and tab width.
class PropertiesDialog : public QDialog {
  Q_OBJECT
 public:
  explicit PropertiesDialog(DialogControl* control);
  QSpinBox* txtFontSize;
  QSpinBox* txtTabWidth;
  QPushButton* cmdOK;
  QPushButton* cmdCancel;
  void cmdOK_Click();

 private:
  DialogControl* control_;
};

}  // namespace penlow
