/*
 * Builds the editor control's Find, Replace, Go To Line and settings dialogs as plain Qt layouts,
 * and turns each button press into a call on the DialogControl passed in. Each dialog is made with
 * that control as its QDialog parent, so Qt deletes the dialog with the control. The search state
 * (last text, case and whole-word flags) lives in the control. The dialogs only read their own
 * fields, call the control and report the outcome in a status label. Buttons are made not
 * auto-default, so Enter goes only to the button a dialog marks as default.
 */
#include "editor/ui/code_dialogs.h"

#include "editor/core/syntax.h"

#include <Qsci/qscilexer.h>

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QVBoxLayout>

namespace penlow {

namespace {
// Qt dialogs make push buttons auto-default, so whichever button has focus takes Enter; turning
// that off keeps Enter on the one button given setDefault. The object name lets the button be
// found by name.
QPushButton* Button(QWidget* parent, const char* name, const char* text) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(name);
  b->setAutoDefault(false);
  return b;
}

// The dialog's buttons in a row at the bottom right, in the order given.
void ButtonRow(QVBoxLayout* layout, std::initializer_list<QPushButton*> buttons) {
  // The stretch comes first, so it takes the free width and pushes the buttons to the right edge.
  auto* row = new QHBoxLayout;
  row->addStretch();
  for (QPushButton* b : buttons) row->addWidget(b);
  layout->addLayout(row);
}
}  // namespace

FindDialog::FindDialog(DialogControl* control) : QDialog(control), control_(control) {
  setObjectName("FindDialog");
  setWindowTitle("Find");
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  txtFind = new QLineEdit(this);
  txtFind->setObjectName("txtFind");
  form->addRow("Fi&nd what:", txtFind);
  layout->addLayout(form);
  chkMatchCase = new QCheckBox("Match &case", this);
  chkWholeWord = new QCheckBox("Match &whole word only", this);
  layout->addWidget(chkMatchCase);
  layout->addWidget(chkWholeWord);
  lblStatus = new QLabel(this);
  layout->addWidget(lblStatus);
  cmdFindNext = Button(this, "cmdFindNext", "&Find Next");
  // Enter typed in the text box presses Find Next.
  cmdFindNext->setDefault(true);
  cmdCancel = Button(this, "cmdCancel", "Cancel");
  ButtonRow(layout, {cmdFindNext, cmdCancel});
  connect(cmdFindNext, &QPushButton::clicked, this, &FindDialog::cmdFindNext_Click);
  // Enter reaches Find Next as the default button; a returnPressed handler as well would search twice.
  connect(cmdCancel, &QPushButton::clicked, this, &QDialog::close);
}

void FindDialog::cmdFindNext_Click() {
  // A hit clears the label; a miss names the text. An empty box always misses, because the
  // control's Find returns false for empty text.
  bool found = control_->Find(txtFind->text(), chkMatchCase->isChecked(), chkWholeWord->isChecked());
  lblStatus->setText(found ? QString() : "Cannot find \"" + txtFind->text() + "\"");
}

ReplaceDialog::ReplaceDialog(DialogControl* control) : QDialog(control), control_(control) {
  setObjectName("ReplaceDialog");
  setWindowTitle("Replace");
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  txtFind = new QLineEdit(this);
  txtFind->setObjectName("txtFind");
  txtReplace = new QLineEdit(this);
  txtReplace->setObjectName("txtReplace");
  form->addRow("Fi&nd what:", txtFind);
  form->addRow("Re&place with:", txtReplace);
  layout->addLayout(form);
  chkMatchCase = new QCheckBox("Match &case", this);
  chkWholeWord = new QCheckBox("Match &whole word only", this);
  layout->addWidget(chkMatchCase);
  layout->addWidget(chkWholeWord);
  lblStatus = new QLabel(this);
  layout->addWidget(lblStatus);
  cmdFindNext = Button(this, "cmdFindNext", "&Find Next");
  cmdReplace = Button(this, "cmdReplace", "&Replace");
  cmdReplaceAll = Button(this, "cmdReplaceAll", "Replace &All");
  cmdCancel = Button(this, "cmdCancel", "Cancel");
  ButtonRow(layout, {cmdFindNext, cmdReplace, cmdReplaceAll, cmdCancel});
  connect(cmdFindNext, &QPushButton::clicked, this, &ReplaceDialog::cmdFindNext_Click);
  connect(cmdReplace, &QPushButton::clicked, this, &ReplaceDialog::cmdReplace_Click);
  connect(cmdReplaceAll, &QPushButton::clicked, this, &ReplaceDialog::cmdReplaceAll_Click);
  connect(cmdCancel, &QPushButton::clicked, this, &QDialog::close);
}

void ReplaceDialog::cmdFindNext_Click() {
  bool found = control_->Find(txtFind->text(), chkMatchCase->isChecked(), chkWholeWord->isChecked());
  lblStatus->setText(found ? QString() : "Cannot find \"" + txtFind->text() + "\"");
}

void ReplaceDialog::cmdReplace_Click() {
  // This only decides whether the selection already is the find text. With Match case off, a
  // selection "ABC" counts as the text "abc".
  const Qt::CaseSensitivity cs = chkMatchCase->isChecked() ? Qt::CaseSensitive : Qt::CaseInsensitive;
  // The first press finds; later presses replace what was found and find the next.
  if (!control_->hasSelectedText() || control_->selectedText().compare(txtFind->text(), cs) != 0) {
    // Nothing suitable is selected, so this press only finds the next match and replaces nothing.
    cmdFindNext_Click();
    return;
  }
  // This stores the dialog's text and options as the control's last search, which FindNext reuses
  // once the replacement is made.
  control_->Find(txtFind->text(), chkMatchCase->isChecked(), chkWholeWord->isChecked());
  control_->replaceSelectedText(txtReplace->text());
  bool found = control_->FindNext();
  // On a miss the label says "No further" rather than "Cannot find", since at least one
  // replacement was made.
  lblStatus->setText(found ? QString() : "No further \"" + txtFind->text() + "\"");
}

void ReplaceDialog::cmdReplaceAll_Click() {
  int n =
      control_->ReplaceAll(txtFind->text(), txtReplace->text(), chkMatchCase->isChecked(), chkWholeWord->isChecked());
  // The count comes from the control, e.g. "3 replaced". It is "0 replaced" when the find text is
  // empty.
  lblStatus->setText(QString("%1 replaced").arg(n));
}

GotoDialog::GotoDialog(DialogControl* control) : QDialog(control), control_(control) {
  setObjectName("GotoDialog");
  setWindowTitle("Go To Line");
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  // The spin box gets its range and starting value from the control's Go To Line command each time
  // the dialog is shown.
  txtLine = new QSpinBox(this);
  txtLine->setObjectName("txtLine");
  form->addRow("&Line number:", txtLine);
  layout->addLayout(form);
  cmdOK = Button(this, "cmdOK", "OK");
  cmdOK->setDefault(true);
  cmdCancel = Button(this, "cmdCancel", "Cancel");
  ButtonRow(layout, {cmdOK, cmdCancel});
  connect(cmdOK, &QPushButton::clicked, this, &GotoDialog::cmdOK_Click);
  connect(cmdCancel, &QPushButton::clicked, this, &QDialog::close);
}

void GotoDialog::cmdOK_Click() {
  // The value counts from 1, and the control clamps it to the lines that exist.
  control_->GotoLine(txtLine->value());
  close();
}

PropertiesDialog::PropertiesDialog(DialogControl* control) : QDialog(control), control_(control) {
  setObjectName("PropertiesDialog");
  setWindowTitle("Editor Settings");
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  txtFontSize = new QSpinBox(this);
  txtFontSize->setObjectName("txtFontSize");
  txtFontSize->setRange(6, 48);
  // pointSize() is -1 when the font was set in pixels, so 10 is shown then.
  txtFontSize->setValue(control->font().pointSize() > 0 ? control->font().pointSize() : 10);
  txtTabWidth = new QSpinBox(this);
  txtTabWidth->setObjectName("txtTabWidth");
  txtTabWidth->setRange(1, 16);
  txtTabWidth->setValue(control->tabWidth());
  form->addRow("&Font size:", txtFontSize);
  form->addRow("&Tab width:", txtTabWidth);
  layout->addLayout(form);
  cmdOK = Button(this, "cmdOK", "OK");
  cmdCancel = Button(this, "cmdCancel", "Cancel");
  ButtonRow(layout, {cmdOK, cmdCancel});
  connect(cmdOK, &QPushButton::clicked, this, &PropertiesDialog::cmdOK_Click);
  connect(cmdCancel, &QPushButton::clicked, this, &QDialog::close);
}

void PropertiesDialog::cmdOK_Click() {
  // Styled text takes its font from the lexer once one is set, so the new size is applied to the
  // control's font and to every lexer style from 0 to kSyntaxStyleCount - 1.
  QFont f = control_->font();
  f.setPointSize(txtFontSize->value());
  control_->setFont(f);
  if (control_->lexer() != nullptr) {
    for (int s = 0; s < kSyntaxStyleCount; ++s) {
      QFont lf = control_->lexer()->font(s);
      lf.setPointSize(txtFontSize->value());
      control_->lexer()->setFont(lf, s);
    }
  }
  // Nothing changes until OK; Cancel only closes the dialog.
  control_->setTabWidth(txtTabWidth->value());
  close();
}

}  // namespace penlow
