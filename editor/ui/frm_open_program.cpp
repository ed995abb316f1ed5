#include "editor/ui/frm_open_program.h"

#include "connections/profiles.h"
#include "editor/core/general.h"
#include "editor/ui/frm_login.h"
#include "editor/ui/frm_new_account.h"
#include "editor/ui/text.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <exception>
#include <vector>

namespace penlow {

namespace {

QIcon Image(const char* key) {
  QStyle* s = QApplication::style();
  QString k = key;
  if (k == "open") return s->standardIcon(QStyle::SP_DirOpenIcon);
  if (k == "closed") return s->standardIcon(QStyle::SP_DirClosedIcon);
  return s->standardIcon(QStyle::SP_FileIcon);
}

// While a listing adds its nodes, the window is not redrawn node by node.
class NoRedraw {
 public:
  explicit NoRedraw(QWidget* w) : w_(w) { w_->setUpdatesEnabled(false); }
  ~NoRedraw() { w_->setUpdatesEnabled(true); }

 private:
  QWidget* w_;
};

}  // namespace

frmOpenProgram::frmOpenProgram(modGeneral& general, QWidget* parent) : QWidget(parent, Qt::Window), general_(general) {
  setObjectName("frmOpenProgram");
  setWindowTitle(" Open Program");
  resize(360, 480);
  auto* layout = new QVBoxLayout(this);
  tvwOrvane = new QTreeWidget(this);
  tvwOrvane->setObjectName("tvwOrvane");
  tvwOrvane->setHeaderHidden(true);
  // Expanding is the browser's own business (a click lists the children first).
  tvwOrvane->setExpandsOnDoubleClick(false);
  tvwOrvane->viewport()->installEventFilter(this);
  // Right button, Shift+F10 and the Menu key alike ask for the profile's menu (eventFilter).
  tvwOrvane->installEventFilter(this);
  layout->addWidget(tvwOrvane);

  mnuOption = new QMenu(this);
  mnuOption->setObjectName("mnuOption");
  mnuEdit = mnuOption->addAction("Edit", this, &frmOpenProgram::mnuEdit_Click);
  mnuEdit->setObjectName("mnuEdit");
  mnuSeperator = mnuOption->addSeparator();
  mnuSeperator->setObjectName("mnuSeperator");
  mnuDelete = mnuOption->addAction("Delete", this, &frmOpenProgram::mnuDelete_Click);
  mnuDelete->setObjectName("mnuDelete");
  mnuSeperator2 = mnuOption->addSeparator();
  mnuSeperator2->setObjectName("mnuSeperator2");
  mnuCancel = mnuOption->addAction("Cancel");
  mnuCancel->setObjectName("mnuCancel");

  connect(tvwOrvane, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* node, int) {
    // The right button's click is the context menu's business.
    if (button_ == Qt::LeftButton) tvwOrvane_NodeClick(node, button_);
  });
  connect(tvwOrvane, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* n) { SetImage(n, "open"); });
  connect(tvwOrvane, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* n) { SetImage(n, "closed"); });
  Form_Load();
}

bool frmOpenProgram::eventFilter(QObject* watched, QEvent* event) {
  if (watched == tvwOrvane->viewport() && event->type() == QEvent::MouseButtonPress)
    button_ = static_cast<QMouseEvent*>(event)->button();
  if ((watched == tvwOrvane || watched == tvwOrvane->viewport()) && event->type() == QEvent::ContextMenu) {
    auto* menu = static_cast<QContextMenuEvent*>(event);
    // From the keyboard the menu is for the current node; from the mouse for the node under it.
    if (menu->reason() == QContextMenuEvent::Keyboard) {
      QTreeWidgetItem* node = tvwOrvane->currentItem();
      ShowOptionMenu(node, node != nullptr ? tvwOrvane->visualItemRect(node).center() : QPoint());
    } else {
      QPoint at = watched == tvwOrvane ? tvwOrvane->viewport()->mapFrom(tvwOrvane, menu->pos()) : menu->pos();
      ShowOptionMenu(tvwOrvane->itemAt(at), at);
    }
    return true;
  }
  if (watched == tvwOrvane && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    QTreeWidgetItem* node = tvwOrvane->currentItem();
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    const bool plain = modifiers == Qt::NoModifier;
    // X11 turns only the Menu key into a context-menu event; Shift+F10 asks for the same menu.
    if (key->key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier) {
      ShowOptionMenu(node, node != nullptr ? tvwOrvane->visualItemRect(node).center() : QPoint());
      return true;
    }
    if (node != nullptr && plain) {
      // Enter does what a click does; Right on a node not listed yet lists it.
      if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        tvwOrvane_NodeClick(node, Qt::LeftButton);
        return true;
      }
      if (key->key() == Qt::Key_Right && node->childCount() == 0 && (Level(node) == 1 || Level(node) == 2)) {
        tvwOrvane_NodeClick(node, Qt::LeftButton);
        return true;
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}

void frmOpenProgram::ShowOptionMenu(QTreeWidgetItem* node, const QPoint& at) {
  if (node == nullptr || Level(node) != 1) return;
  selected_ = node;
  tvwOrvane->setCurrentItem(node);
  mnuOption->popup(tvwOrvane->viewport()->mapToGlobal(at));
}

QTreeWidgetItem* frmOpenProgram::AddNode(QTreeWidgetItem* parent, const QString& key, const QString& text,
                                         const char* image) {
  auto* n = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tvwOrvane);
  n->setText(0, text);
  n->setData(0, kKeyRole, key);
  SetImage(n, image);
  return n;
}

void frmOpenProgram::SetImage(QTreeWidgetItem* node, const char* image) {
  node->setIcon(0, Image(image));
  node->setData(0, kImageRole, QString(image));
}

void frmOpenProgram::Form_Load() {
  tvwOrvane->clear();
  QTreeWidgetItem* root = AddNode(nullptr, "Root", "Account Paths", "open");
  ProfileNames profiles = ListProfiles();
  for (const std::string& name : profiles.names) AddNode(root, ToQ(name), ToQ(name), "closed");
  AddNode(root, "New", "New", "closed");
  root->setExpanded(true);
}

const QString frmOpenProgram::kUserSelect = QStringLiteral("User Select");

int frmOpenProgram::Level(const QTreeWidgetItem* node) {
  int level = 0;
  for (const QTreeWidgetItem* p = node->parent(); p != nullptr; p = p->parent()) ++level;
  return level;
}

void frmOpenProgram::tvwOrvane_NodeClick(QTreeWidgetItem* node, Qt::MouseButton button) {
  if (node == nullptr) return;
  switch (Level(node)) {
    case 1:
      if (button != Qt::LeftButton) {
        selected_ = node;
        mnuOption->popup(QCursor::pos());
      } else {
        ExpandConnection(node);
      }
      break;
    case 2: ExpandFile(node); break;
    case 3:
      emit OpenDocumentRequested(node->parent()->parent()->text(0), node->parent()->text(0), node->text(0));
      hide();
      break;
    default: break;
  }
}

void frmOpenProgram::NewAccount() {
  frmNewAccount w(general_, this);
  w.exec();
  // Shown again from the settings, with the new profile in place.
  Form_Load();
}

void frmOpenProgram::ExpandConnection(QTreeWidgetItem* node) {
  if (node->data(0, kKeyRole).toString() == "New") {
    NewAccount();
    return;
  }
  node->sortChildren(0, Qt::AscendingOrder);
  node->setExpanded(true);
  if (!general_.SelectConnection(FromQ(node->data(0, kKeyRole).toString()))) return;
  if (!EnsureLoggedIn(general_, this)) return;
  DatabaseSession* s = general_.Session(general_.CurrentConnection.ConnectionName);
  if (!s->IsActive()) {
    general_.prompt().Message("Couldn't open session with account", "Attention", Buttons::kOk, Icon::kCritical);
    return;
  }
  std::vector<std::string> files;
  bool listed = s->ListFiles(&files);
  NoRedraw quiet(this);
  // Listed again from the server, not added a second time.
  qDeleteAll(node->takeChildren());
  if (!listed) return;
  const char* image = s->kind() == DatabaseKind::kOrvane ? "closed" : "program";
  for (const std::string& f : files) AddNode(node, QString(), ToQ(f), image);
  node->sortChildren(0, Qt::AscendingOrder);
  // A Quen account's files are not all program files: the last node lists one the user names.
  if (s->kind() == DatabaseKind::kQuen) AddNode(node, QString(), kUserSelect, "program");
  node->setExpanded(true);
}

void frmOpenProgram::ExpandFile(QTreeWidgetItem* node) {
  try {
    node->setExpanded(true);
    // The session of the file's own connection, whichever was expanded last.
    const std::string connection = FromQ(node->parent()->data(0, kKeyRole).toString());
    if (general_.CurrentConnection.ConnectionName != connection && !general_.SelectConnection(connection)) return;
    DatabaseSession* s = general_.Session(connection);
    if (s == nullptr) return;
    if (s->kind() == DatabaseKind::kQuen && node->text(0) == kUserSelect) {
      // The answer becomes the node's text, so that the node stands for the chosen file.
      node->setText(0, ToQ(general_.prompt().Input("Select Filename", "", "")));
      if (node->text(0).isEmpty()) return;
    }
    std::vector<std::string> programs;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    bool listed = s->ListPrograms(FromQ(node->text(0)), &programs);
    QApplication::restoreOverrideCursor();
    NoRedraw quiet(this);
    qDeleteAll(node->takeChildren());
    if (!listed) return;
    for (const std::string& p : programs) AddNode(node, QString(), ToQ(p), "program");
    node->sortChildren(0, Qt::AscendingOrder);
    node->setExpanded(true);
  } catch (const std::exception& e) {
    while (QApplication::overrideCursor() != nullptr) QApplication::restoreOverrideCursor();
    general_.prompt().Message(std::string("Error happened: ") + e.what(), "Error", Buttons::kOk, Icon::kNone);
  }
}

void frmOpenProgram::ShowSavedProgram(const QString& connection, const QString& file, const QString& program) {
  QTreeWidgetItem* root = tvwOrvane->topLevelItem(0);
  if (root == nullptr) return;
  QTreeWidgetItem* account = nullptr;
  for (int i = 0; i < root->childCount(); ++i)
    if (root->child(i)->data(0, kKeyRole).toString() == connection) account = root->child(i);
  // A connection never listed lists the new program with the rest when it is opened.
  if (account == nullptr || account->childCount() == 0) return;
  QTreeWidgetItem* fileNode = nullptr;
  for (int i = 0; i < account->childCount(); ++i)
    if (account->child(i)->text(0) == file && account->child(i)->text(0) != kUserSelect) fileNode = account->child(i);
  NoRedraw quiet(this);
  if (fileNode == nullptr) {
    // A file made by this save: its node joins the sorted ones, before a Quen account's User Select.
    QTreeWidgetItem* userSelect = nullptr;
    if (QTreeWidgetItem* last = account->child(account->childCount() - 1); last->text(0) == kUserSelect)
      userSelect = account->takeChild(account->childCount() - 1);
    // Files look like their siblings: folders on Orvane, program files elsewhere.
    const QTreeWidgetItem* sibling = account->childCount() > 0 ? account->child(0) : userSelect;
    const bool plain = sibling != nullptr && sibling->data(0, kImageRole).toString() == "program";
    AddNode(account, QString(), file, plain ? "program" : "closed");
    account->sortChildren(0, Qt::AscendingOrder);
    if (userSelect != nullptr) account->addChild(userSelect);
    return;  // its programs are listed when it is opened
  }
  // Only a file already listed gets the node; otherwise its next listing shows the program.
  if (fileNode->childCount() == 0 && !fileNode->isExpanded()) return;
  for (int i = 0; i < fileNode->childCount(); ++i)
    if (fileNode->child(i)->text(0) == program) return;
  AddNode(fileNode, QString(), program, "program");
  fileNode->sortChildren(0, Qt::AscendingOrder);
}

void frmOpenProgram::mnuEdit_Click() {
  if (selected_ == nullptr) return;
  const std::string key = FromQ(selected_->data(0, kKeyRole).toString());
  if (key == "New") {
    NewAccount();
    return;
  }
  ConnectionInfo c;
  if (ReadProfile(key, &c) != 0) {
    general_.prompt().Message("ERROR: Unable to open registry key!", "", Buttons::kOk, Icon::kNone);
    return;
  }
  auto* w = new frmNewAccount(general_, this);
  w->setAttribute(Qt::WA_DeleteOnClose);
  w->Edit_Connection(key, c.AccountName, c.IPAddress, UpperCase(c.DatabaseType));
}

void frmOpenProgram::mnuDelete_Click() {
  if (selected_ == nullptr || selected_->data(0, kKeyRole).toString() == "New") return;
  if (DeleteProfile(FromQ(selected_->data(0, kKeyRole).toString())) != 0) {
    general_.prompt().Message("ERROR: Unable to open registry key!", "", Buttons::kOk, Icon::kNone);
    return;
  }
  delete selected_;
  selected_ = nullptr;
}

}  // namespace penlow
