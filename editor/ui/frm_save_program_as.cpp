/*
 * Saves the text of one editor slot under a connection, file and program chosen here. List1_Click
 * selects a profile, logs in and fills the file combo; cboFileName_Click lists the chosen file's
 * programs; both combos are editable so new names can be typed. cmdSave_Click checks that the
 * selected profile is still the current connection, writes through DocumentTable::SaveDocumentAs
 * and emits ProgramSaved on success. Every close deletes the window, and closeEvent tells the
 * table the save was cancelled unless it succeeded.
 */
#include "editor/ui/frm_save_program_as.h"

#include "connections/profiles.h"
#include "editor/core/documents.h"
#include "editor/core/general.h"
#include "editor/ui/frm_login.h"
#include "editor/ui/text.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace penlow {

namespace {
constexpr const char* kUserSelect = "User Select";

QGroupBox* Frame(QWidget* parent, const char* caption, QWidget* content) {
  auto* box = new QGroupBox(caption, parent);
  auto* l = new QVBoxLayout(box);
  l->addWidget(content);
  return box;
}
}  // namespace

frmSaveProgramAs::frmSaveProgramAs(modGeneral& general, DocumentTable& table, int slot, QWidget* parent)
    : QWidget(parent, Qt::Window), general_(general), table_(table), slot_(slot) {
  setObjectName("frmSaveProgramAs");
  setWindowTitle("Save Program As");
  // Save and Cancel both call close(), so the window is destroyed after either; holders must not
  // keep the pointer past that.
  setAttribute(Qt::WA_DeleteOnClose);
  auto* layout = new QVBoxLayout(this);
  List1 = new QListWidget(this);
  List1->setObjectName("List1");
  cboFileName = new QComboBox(this);
  cboFileName->setObjectName("cboFileName");
  cboFileName->setEditable(true);
  // Typed names are not added to the list; cmdSave_Click reads them from currentText.
  cboFileName->setInsertPolicy(QComboBox::NoInsert);
  cboProgramName = new QComboBox(this);
  cboProgramName->setObjectName("cboProgramName");
  cboProgramName->setEditable(true);
  cboProgramName->setInsertPolicy(QComboBox::NoInsert);
  layout->addWidget(Frame(this, "Please select a Connection name:", List1), 1);
  layout->addWidget(Frame(this, "Please select existing OR enter new File name:", cboFileName));
  layout->addWidget(Frame(this, "Please select existing OR enter new Program name:", cboProgramName));
  auto* buttons = new QHBoxLayout;
  cmdSave = new QPushButton("Save", this);
  cmdSave->setObjectName("cmdSave");
  cmdCancel = new QPushButton("Cancel", this);
  cmdCancel->setObjectName("cmdCancel");
  buttons->addStretch();
  buttons->addWidget(cmdSave);
  buttons->addWidget(cmdCancel);
  layout->addLayout(buttons);
  resize(420, 420);

  // The profile list is read once here, so profiles created while the window is open do not
  // appear.
  for (const std::string& name : ListProfiles().names) List1->addItem(ToQ(name));
  // The item is turned into a row so that Enter in eventFilter can take the same path.
  connect(List1, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { List1_Click(List1->row(item)); });
  List1->installEventFilter(this);
  connect(cboFileName, &QComboBox::activated, this, &frmSaveProgramAs::cboFileName_Click);
  connect(cmdSave, &QPushButton::clicked, this, &frmSaveProgramAs::cmdSave_Click);
  connect(cmdCancel, &QPushButton::clicked, this, &frmSaveProgramAs::cmdCancel_Click);
}

void frmSaveProgramAs::List1_Click(int row) {
  if (row < 0 || row >= List1->count()) return;
  List1->setCurrentRow(row);
  // Filled afresh each time, so that clicking a profile twice lists its files once.
  cboFileName->clear();
  cboProgramName->clear();
  // This makes the profile CurrentConnection, which cboFileName_Click and cmdSave_Click read
  // later.
  if (!general_.SelectConnection(FromQ(List1->item(row)->text()))) return;
  if (!EnsureLoggedIn(general_, this)) return;
  DatabaseSession* s = general_.Session(general_.CurrentConnection.ConnectionName);
  if (!s->IsActive()) {
    general_.prompt().Message("Couldn't open session with account", "Attention", Buttons::kOk, Icon::kCritical);
    return;
  }
  std::vector<std::string> files;
  if (!s->ListFiles(&files)) return;
  for (const std::string& f : files) cboFileName->addItem(ToQ(f));
  // No file is preselected: the edit text stays empty until one is picked or typed.
  cboFileName->setCurrentIndex(-1);
}

void frmSaveProgramAs::cboFileName_Click(int index) {
  if (index < 0) return;
  cboProgramName->clear();
  // The session is the one List1_Click last selected.
  DatabaseSession* s = general_.Session(general_.CurrentConnection.ConnectionName);
  if (s == nullptr) return;
  std::string file = FromQ(cboFileName->itemText(index));
  if (s->kind() == DatabaseKind::kQuen && file == kUserSelect) {
    file = general_.prompt().Input("Select cbofILENAME.text", "Save Program As", "");
    cboFileName->setEditText(ToQ(file));
    // An empty answer stops here, leaving the program list empty.
    if (file.empty()) return;
  }
  std::vector<std::string> programs;
  // The wait cursor is restored before the result is checked, so a failed listing does not leave
  // it set.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  bool listed = s->ListPrograms(file, &programs);
  QApplication::restoreOverrideCursor();
  if (!listed) return;
  for (const std::string& p : programs) cboProgramName->addItem(ToQ(p));
  cboProgramName->setCurrentIndex(-1);
}

void frmSaveProgramAs::cmdSave_Click() {
  // Without a chosen connection CurrentConnection is whatever was browsed last: not a target.
  if (List1->currentItem() == nullptr ||
      general_.CurrentConnection.ConnectionName != FromQ(List1->currentItem()->text()) ||
      general_.Session(general_.CurrentConnection.ConnectionName) == nullptr) {
    general_.prompt().Message("Please select a Connection name first.", "Save Program As", Buttons::kOk,
                              Icon::kExclamation);
    return;
  }
  // Trimmed, so " BP " saves as "BP" and a name of only spaces counts as empty.
  const std::string file = FromQ(cboFileName->currentText().trimmed());
  const std::string program = FromQ(cboProgramName->currentText().trimmed());
  if (file.empty() || program.empty()) {
    general_.prompt().Message("Please enter a File name and a Program name.", "Save Program As", Buttons::kOk,
                              Icon::kExclamation);
    return;
  }
  const std::string connection = general_.CurrentConnection.ConnectionName;
  // The result is kept for closeEvent, which decides from it whether to report a cancel.
  saved_ = table_.SaveDocumentAs(slot_, connection, file, program, general_.CurrentConnection.DatabaseType);
  if (saved_) emit ProgramSaved(ToQ(connection), ToQ(file), ToQ(program));
  // The window closes even when the save failed; closeEvent then reports SaveAsCancelled.
  close();
}

void frmSaveProgramAs::cmdCancel_Click() { close(); }

bool frmSaveProgramAs::eventFilter(QObject* watched, QEvent* event) {
  if (watched == List1 && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && List1->currentRow() >= 0) {
      List1_Click(List1->currentRow());
      // On to the file name, as the next thing to choose.
      if (cboFileName->count() > 0) cboFileName->setFocus();
      // Returning true consumes the key, so the list does not handle Enter a second time.
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void frmSaveProgramAs::closeEvent(QCloseEvent* event) {
  // Runs for Save, Cancel and the window frame alike, so the table hears of a cancel on every
  // close without a successful save.
  if (!saved_) table_.SaveAsCancelled(slot_);
  event->accept();
}

}  // namespace penlow
