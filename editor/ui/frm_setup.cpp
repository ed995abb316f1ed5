/*
 * Edits the editor's setup values. At construction Form_Load copies the values from
 * modGeneral::LoadSetup into the widgets. Save builds a fresh SetupValues from every widget and
 * passes it to SaveSetup, closing only when that succeeds. Each SetupValues field has one widget,
 * so a new setting needs the constructor, Form_Load and cmdSave_Click changed together. The window
 * deletes itself when closed.
 */
#include "editor/ui/frm_setup.h"

#include "editor/core/general.h"
#include "editor/core/setup.h"
#include "editor/ui/text.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace penlow {

frmSetup::frmSetup(modGeneral& general, QWidget* parent) : QWidget(parent, Qt::Window), general_(general) {
  setObjectName("frmSetup");
  setWindowTitle("Setup");
  setAttribute(Qt::WA_DeleteOnClose);

  auto* layout = new QVBoxLayout(this);

  auto* orvane = new QGroupBox("Orvane", this);
  auto* orvaneForm = new QFormLayout(orvane);
  cboOrvaneFlavor = new QComboBox(orvane);
  cboOrvaneFlavor->setObjectName("cboOrvaneFlavor");
  cboOrvaneFlavor->setEditable(true);  // any flavour the server knows may be typed
  for (std::string_view f : kOrvaneFlavors) cboOrvaneFlavor->addItem(ToQ(f));
  orvaneForm->addRow("Flavor", cboOrvaneFlavor);
  layout->addWidget(orvane);

  auto* vondrel = new QGroupBox("Vondrel", this);
  auto* vondrelForm = new QFormLayout(vondrel);
  cboBasicType = new QComboBox(vondrel);
  cboBasicType->setObjectName("cboBasicType");
  for (std::string_view t : kBasicTypes) cboBasicType->addItem(ToQ(t));
  vondrelForm->addRow("Basictype", cboBasicType);
  layout->addWidget(vondrel);

  auto* ganth = new QGroupBox("Ganth", this);
  auto* ganthLayout = new QVBoxLayout(ganth);
  chkTornvelCompile = new QCheckBox("Tornvel Compile", ganth);
  chkTornvelCompile->setObjectName("chkTornvelCompile");
  ganthLayout->addWidget(chkTornvelCompile);
  layout->addWidget(ganth);

  auto* format = new QGroupBox("Format Options - Vondrel and Ganth", this);
  auto* formatForm = new QFormLayout(format);
  txtIndent = new QLineEdit(format);
  txtIndent->setObjectName("txtIndent");
  txtMargin = new QLineEdit(format);
  txtMargin->setObjectName("txtMargin");
  formatForm->addRow("Indent", txtIndent);
  formatForm->addRow("Margin", txtMargin);
  layout->addWidget(format);

  auto* history = new QGroupBox("Local History", this);
  auto* historyForm = new QFormLayout(history);
  spnLocalHistory = new QSpinBox(history);
  spnLocalHistory->setObjectName("spnLocalHistory");
  // setValue clamps to this range, so a stored 0 is shown, and later saved, as 1, and 5000 as
  // 1000.
  spnLocalHistory->setRange(1, 1000);
  historyForm->addRow("Copies kept of each program", spnLocalHistory);
  layout->addWidget(history);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  cmdSave = new QPushButton("Save", this);
  cmdSave->setObjectName("cmdSave");
  cmdSave->setDefault(true);
  cmdCancel = new QPushButton("Cancel", this);
  cmdCancel->setObjectName("cmdCancel");
  buttons->addWidget(cmdSave);
  buttons->addWidget(cmdCancel);
  layout->addLayout(buttons);

  connect(cmdSave, &QPushButton::clicked, this, &frmSetup::cmdSave_Click);
  connect(cmdCancel, &QPushButton::clicked, this, &frmSetup::cmdCancel_Click);

  // Called last because it writes into every widget made above.
  Form_Load();
}

void frmSetup::Form_Load() {
  SetupValues v = general_.LoadSetup();
  // With the index cleared first, the edit text shows the stored flavour itself, even one that is
  // not among the choices.
  cboOrvaneFlavor->setCurrentIndex(-1);
  cboOrvaneFlavor->setEditText(ToQ(v.orvaneFlavor));
  // A stored type that is not one of the choices is shown as it is, so that saving other
  // options does not change it behind the user's back.
  QString type = ToQ(v.basicType);
  if (cboBasicType->findText(type) < 0) cboBasicType->addItem(type);
  cboBasicType->setCurrentText(type);
  chkTornvelCompile->setChecked(v.tornvelCompile);
  txtIndent->setText(ToQ(v.indent));
  txtMargin->setText(ToQ(v.margin));
  spnLocalHistory->setValue(v.localHistory);
}

void frmSetup::cmdSave_Click() {
  SetupValues v;
  // For the editable combo this is the typed text, not only a listed choice.
  v.orvaneFlavor = FromQ(cboOrvaneFlavor->currentText());
  v.basicType = FromQ(cboBasicType->currentText());
  v.tornvelCompile = chkTornvelCompile->isChecked();
  // Indent and margin are saved as typed strings; nothing here checks that they are numbers.
  v.indent = FromQ(txtIndent->text());
  v.margin = FromQ(txtMargin->text());
  v.localHistory = spnLocalHistory->value();
  // A refused or failed save keeps the window open with what was typed.
  if (general_.SaveSetup(v)) close();
}

// Cancel writes nothing; edits are lost with the window.
void frmSetup::cmdCancel_Click() { close(); }

}  // namespace penlow
