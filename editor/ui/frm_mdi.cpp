/*
 * Builds the main frame: an MDI area for the editor windows, the frame's menus and toolbar taken
 * from the shared command table, and docks for the outline, problems and references. Whenever the
 * active child changes, the menu bar is swapped for that editor's menus and the docks are refilled
 * from its analysis; menusOf_ and codeOf_ record which editor each one shows. A toolbar button
 * either reuses a frame menu action or runs a command on the active editor through a member
 * pointer. Closing asks every editor window first, then saves the placement and disconnects all
 * sessions.
 */
#include "editor/ui/frm_mdi.h"

#include "editor/core/general.h"
#include "editor/ui/code_intel.h"
#include "editor/ui/code_models.h"
#include "editor/ui/commands.h"
#include "editor/ui/frm_about.h"
#include "editor/ui/frm_editor.h"
#include "editor/ui/frm_help.h"
#include "editor/ui/frm_message.h"
#include "editor/ui/frm_setup.h"
#include "editor/ui/placement.h"
#include "editor/ui/recent_file_menu.h"
#include "editor/ui/text.h"
#include "editor/ui/toolbar_icons.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDockWidget>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMetaMethod>
#include <QScreen>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>

namespace penlow {

frmMDI::frmMDI(modGeneral& general, QWidget* parent) : QMainWindow(parent), general_(general) {
  setObjectName("frmMDI");
  setWindowTitle("Penlow");
  mdiArea = new QMdiArea(this);
  mdiArea->setObjectName("mdiArea");
  mdiArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  mdiArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setCentralWidget(mdiArea);
  // Menus are built before the toolbar because the New and Open buttons reuse the frame's menu
  // actions. Form_Load runs last because it uses the buttons and recent-file items built before
  // it.
  BuildMenus();
  BuildToolbar();
  BuildDocks();
  RestorePlacement();
  // The shared store calls this whenever the recent list changes; the destructor clears it so the
  // store never calls into a destroyed frame.
  general_.RecentFilesChanged = [this] { LoadRecentFiles(); };
  connect(mdiArea, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* w) {
    // Null when the frame itself loses focus: the last active window's menus stay.
    if (w != nullptr || mdiArea->subWindowList().isEmpty()) {
      // When the last child has closed, ActiveEditor returns null, so the frame's own menus and
      // empty docks come back.
      ShowMenusOf(ActiveEditor());
      ShowCodeOf(ActiveEditor());
    }
  });
  Form_Load();
}

frmMDI::~frmMDI() {
  // Done first so no store update can reach the frame while it is being torn down.
  general_.RecentFilesChanged = nullptr;
  // The editor windows go after this frame's own part: nothing of theirs may call back into it.
  disconnect(mdiArea, nullptr, this, nullptr);
  for (QMdiSubWindow* w : mdiArea->subWindowList())
    if (w->widget()) disconnect(w->widget(), nullptr, this, nullptr);
}

// Makes one pass over kCommands. Each entry that shows in the frame and is not toolbar-only
// becomes an item, and its menu is created on first use through a member pointer. The menus
// therefore appear in table order, and frameMenus_ keeps them for putting the frame's menu bar
// back.
void frmMDI::BuildMenus() {
  for (const Command& c : kCommands) {
    if (c.place == Place::kToolbar || !Shows(c.window, Window::kFrame)) continue;
    QMenu*& menu = this->*MenuOf(c.place).frameMenu;
    if (menu == nullptr) {
      menu = menuBar()->addMenu(MenuOf(c.place).caption);
      menu->setObjectName(MenuOf(c.place).name);
      frameMenus_.push_back(menu);
    }
    // frameItem points to the QAction* member this entry fills. A null caption makes a named
    // separator that is never connected.
    QAction*& item = this->*c.frameItem;
    item = c.caption == nullptr ? menu->addSeparator() : menu->addAction(c.caption);
    item->setObjectName(c.name);
    if (c.caption == nullptr) continue;
    item->setCheckable(c.checkable);
    ConnectCommand(this, item, c.frameRun, c.checkable);
  }
  // Index 0 is a hidden separator and 1 to 20 hidden placeholders; the list uses 0 to 19.
  mnuRecentFile = AddRecentFileItems(mnuFile, 21, [this](int i) { emit RecentFileRequested(i); });
  // The toolbar starts shown, so its item starts checked.
  mnuToolsToolBar->setChecked(true);
  // Opening the menu shows the toolbar's actual state.
  connect(mnuTools, &QMenu::aboutToShow, this, [this] { mnuToolsToolBar->setChecked(!Toolbar->isHidden()); });
}

void frmMDI::ShowMenusOf(frmEditor* editor) {
  // Skips the rebuild when this editor's menus are already up. The empty-bar test lets the first
  // call through even when editor and menusOf_ are both null.
  if (editor == menusOf_ && !menuBar()->actions().isEmpty()) return;
  menusOf_ = editor;
  for (QAction* a : menuBar()->actions()) menuBar()->removeAction(a);
  // A null editor restores the frame's own menus.
  for (QMenu* m : editor ? editor->Menus() : frameMenus_) menuBar()->addAction(m->menuAction());
  if (editor) {
    // The editor window has no Help menu of its own; the frame's stays reachable.
    menuBar()->addAction(mnuHelp->menuAction());
    // This property marks editors that are already watched, so activating a window many times
    // connects its destroyed handler only once.
    if (!editor->property("frameWatches").toBool()) {
      editor->setProperty("frameWatches", true);
      // When a watched editor goes away, the docks move on only if they show no editor. The menu
      // bar moves on only if this editor owned it; menusOf_ is cleared first so the same-editor
      // check in ShowMenusOf does not stop the rebuild.
      connect(editor, &QObject::destroyed, this, [this, editor] {
        if (codeOf_ == nullptr) ShowCodeOf(ActiveEditor());
        if (menusOf_ != editor) return;
        menusOf_ = nullptr;
        ShowMenusOf(ActiveEditor());
      });
    }
  }
}

frmEditor* frmMDI::ActiveEditor() const {
  QMdiSubWindow* w = mdiArea->currentSubWindow();
  // Null when no child is current or when the current child holds no frmEditor.
  return w ? qobject_cast<frmEditor*>(w->widget()) : nullptr;
}

// Every toolbar entry, separators included, is appended to toolbarButtons_, which ToolbarButton
// indexes from 1. An empty key makes a separator.
void frmMDI::BuildToolbar() {
  Toolbar = addToolBar("Toolbar");
  Toolbar->setObjectName("Toolbar");
  Toolbar->setMovable(false);
  Toolbar->setIconSize(QSize(24, 24));
  for (const Command& c : kCommands) {
    if (c.place != Place::kToolbar) continue;
    const QString key = c.key;
    if (key.isEmpty()) {
      toolbarButtons_.push_back(Toolbar->addSeparator());
      continue;
    }
    // New and Open are the frame's own items; the rest act on the active editor window.
    const Command* item = c.caption != nullptr ? &c : FindItem(Window::kFrame, c.name);
    // A toolbar entry without a caption names a frame item. If that item exists, the action
    // BuildMenus made for it is reused, so the menu item and the button are one action.
    QAction* a = item != &c && item != nullptr ? this->*item->frameItem : nullptr;
    if (a == nullptr) {
      // Otherwise the action comes from the editor's entry, or from the toolbar entry itself when
      // it has a caption. When triggered, it runs editorRun on whichever editor is active, and
      // with no editor it does nothing.
      if (item == nullptr) item = FindItem(Window::kEditor, c.name);
      a = new QAction(item->caption, this);
      a->setObjectName(item->name);
      if (item->shortcut != QKeyCombination()) a->setShortcut(QKeySequence(item->shortcut));
      // A shortcut reaches the active editor window wherever the focus is in the frame.
      a->setShortcutContext(Qt::WindowShortcut);
      addAction(a);
      auto run = item->editorRun;
      connect(a, &QAction::triggered, this, [this, run] {
        if (frmEditor* e = ActiveEditor()) (e->*run)();
      });
      // Only actions built from an editor entry are listed here; CommandAction looks them up by
      // name.
      if (item != &c) commandActions_.push_back(a);
    }
    a->setIcon(ToolbarIcon(c.image));
    a->setToolTip(c.toolTip);
    // Toolbar_ButtonClick matches buttons by this key.
    a->setData(key);
    Toolbar->addAction(a);
    toolbarButtons_.push_back(a);
  }
}

namespace {
// A read-only, flat list with whole-row selection; columns fit their contents and the last one
// fills the remaining width.
QTreeView* CodeView(QWidget* parent, const char* name, QAbstractItemModel* model) {
  auto* v = new QTreeView(parent);
  v->setObjectName(name);
  v->setModel(model);
  v->setRootIsDecorated(false);
  v->setUniformRowHeights(true);
  v->setAllColumnsShowFocus(true);
  v->setAlternatingRowColors(true);
  v->setSelectionBehavior(QAbstractItemView::SelectRows);
  v->setEditTriggers(QAbstractItemView::NoEditTriggers);
  v->header()->setStretchLastSection(true);
  v->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  return v;
}

QDockWidget* Dock(QMainWindow* frame, const char* name, const char* title, const char* item, const char* caption) {
  auto* d = new QDockWidget(title, frame);
  d->setObjectName(name);
  d->setAllowedAreas(Qt::AllDockWidgetAreas);
  // The item that shows and hides it, in the editor windows' Window menu.
  d->toggleViewAction()->setObjectName(item);
  d->toggleViewAction()->setText(caption);
  return d;
}
}  // namespace

void frmMDI::BuildDocks() {
  // Every dock's view reads from a table model owned by the frame; ShowCodeOf and ShowReferences
  // replace the entries.
  outline_ = new OutlineTable(this);
  dckOutline = Dock(this, "dckOutline", "Outline", "mnuWindowOutline", "&Outline");
  tvwOutline = CodeView(dckOutline, "tvwOutline", outline_);
  // The name takes what the counts leave.
  tvwOutline->header()->setStretchLastSection(false);
  tvwOutline->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  dckOutline->setWidget(tvwOutline);
  addDockWidget(Qt::RightDockWidgetArea, dckOutline);

  problems_ = new ProblemTable(this);
  dckProblems = Dock(this, "dckProblems", "Problems", "mnuWindowProblems", "&Problems");
  lvwProblems = CodeView(dckProblems, "lvwProblems", problems_);
  dckProblems->setWidget(lvwProblems);
  addDockWidget(Qt::BottomDockWidgetArea, dckProblems);

  references_ = new ReferenceTable(this);
  dckReferences = Dock(this, "dckReferences", "References", "mnuWindowReferences", "&References");
  auto* box = new QWidget(dckReferences);
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(2, 2, 2, 2);
  lblReferences = new QLabel(box);
  lblReferences->setObjectName("lblReferences");
  lvwReferences = CodeView(box, "lvwReferences", references_);
  layout->addWidget(lblReferences);
  layout->addWidget(lvwReferences);
  dckReferences->setWidget(box);
  addDockWidget(Qt::BottomDockWidgetArea, dckReferences);
  // Problems and References share one tabbed area, and Problems starts in front.
  tabifyDockWidget(dckProblems, dckReferences);
  dckProblems->raise();
  // Shown when a search has something to show.
  dckReferences->hide();
  // Narrow enough to leave the editor windows most of the frame.
  resizeDocks({dckOutline}, {240}, Qt::Horizontal);
  resizeDocks({dckProblems}, {160}, Qt::Vertical);

  auto go = [this](auto* table, auto span) {
    return [this, table, span](const QModelIndex& index) {
      if (!index.isValid() || codeOf_ == nullptr) return;
      auto [line, column, length] = span(table->at(index.row()));
      codeOf_->SelectSpan(line, column, length);
    };
  };
  auto outlineSpan = [](const analysis::OutlineEntry& e) {
    return std::tuple(e.where.line, e.where.column, e.where.length);
  };
  auto problemSpan = [](const ProblemEntry& e) { return std::tuple(e.line, e.column, e.length); };
  // Both clicked and activated are connected, so a single click, a double click or Enter all jump
  // to the entry.
  connect(tvwOutline, &QTreeView::clicked, this, go(outline_, outlineSpan));
  connect(tvwOutline, &QTreeView::activated, this, go(outline_, outlineSpan));
  connect(lvwProblems, &QTreeView::clicked, this, go(problems_, problemSpan));
  connect(lvwProblems, &QTreeView::activated, this, go(problems_, problemSpan));
  // Activated: a double click or Enter.
  connect(lvwReferences, &QTreeView::activated, this, &frmMDI::OpenReference);
}

// With no editor, no code intelligence or no snapshot yet, both docks are emptied rather than
// keeping another window's entries.
void frmMDI::ShowCodeOf(frmEditor* editor) {
  codeOf_ = editor;
  CodeIntel* code = editor ? editor->Code() : nullptr;
  std::shared_ptr<const CodeSnapshot> latest = code ? code->Latest() : nullptr;
  outline_->SetEntries(latest ? latest->outline : std::vector<analysis::OutlineEntry>{});
  problems_->SetEntries(code ? code->Problems() : std::vector<ProblemEntry>{});
}

void frmMDI::CodeUpdated(frmEditor* editor) {
  if (editor == ActiveEditor()) ShowCodeOf(editor);
}

void frmMDI::ShowReferences(const QString& summary, const std::string& connection, int slot,
                            std::vector<AccountReference> references) {
  // Kept so that OpenReference can send them together with the chosen entry; each new search
  // replaces the whole list.
  referenceConnection_ = connection;
  referenceSlot_ = slot;
  lblReferences->setText(summary);
  references_->SetEntries(std::move(references));
  dckReferences->show();
  dckReferences->raise();
}

void frmMDI::OpenReference(const QModelIndex& index) {
  if (!index.isValid()) return;
  // The connection and slot belong to the last search, and r supplies the file, program and place.
  const AccountReference& r = references_->at(index.row());
  emit ReferenceActivated(ToQ(referenceConnection_), referenceSlot_, ToQ(r.file), ToQ(r.program), r.where.line,
                          r.where.column, r.where.length);
}

// A linear search by object name, which BuildToolbar set from the editor command's name. Returns
// null when no button carries that item.
QAction* frmMDI::CommandAction(std::string_view item) const {
  for (QAction* a : commandActions_)
    if (a->objectName() == QString::fromUtf8(item.data(), static_cast<qsizetype>(item.size()))) return a;
  return nullptr;
}

std::vector<QAction*> frmMDI::DockItems() const {
  return {dckOutline->toggleViewAction(), dckProblems->toggleViewAction(), dckReferences->toggleViewAction()};
}

void frmMDI::Form_Load() {
  // Buttons from index 3 onward stay off until an editor opens. New, Open and the recent items
  // depend on which signals have receivers.
  EnableToolbarButtons(false);
  UpdateCommandAvailability();
  general_.LoadErrorTexts();
  general_.ResetDocuments();
  LoadRecentFiles();
  mnuUpperCase->setChecked(general_.ReadUpperCaseMode());
}

void frmMDI::EnableToolbarButtons(bool enabled) {
  // Indexes 1 and 2, New and Open, are left to UpdateCommandAvailability.
  for (int i = 3; i <= kToolbarButtons; ++i) ToolbarButton(i)->setEnabled(enabled);
}

void frmMDI::connectNotify(const QMetaMethod& signal) {
  // Runs for every new receiver of any of the frame's signals.
  QMainWindow::connectNotify(signal);
  UpdateCommandAvailability();
}

void frmMDI::disconnectNotify(const QMetaMethod& signal) {
  QMainWindow::disconnectNotify(signal);
  // Qt may still hold its connection lock here, so look again once it is released.
  QMetaObject::invokeMethod(this, &frmMDI::UpdateCommandAvailability, Qt::QueuedConnection);
}

void frmMDI::UpdateCommandAvailability() {
  if (mnuFileNew == nullptr || toolbarButtons_.size() < 2 || mnuRecentFile.empty()) return;  // still building
  // isSignalConnected is true while at least one receiver is connected to the signal.
  bool news = isSignalConnected(QMetaMethod::fromSignal(&frmMDI::NewDocumentRequested));
  bool opens = isSignalConnected(QMetaMethod::fromSignal(&frmMDI::OpenProgramRequested));
  bool recent = isSignalConnected(QMetaMethod::fromSignal(&frmMDI::RecentFileRequested));
  mnuFileNew->setEnabled(news);
  ToolbarButton(1)->setEnabled(news);
  mnuFileOpen->setEnabled(opens);
  ToolbarButton(2)->setEnabled(opens);
  // One flag covers all recent-file items, including the hidden placeholders.
  for (QAction* a : mnuRecentFile) a->setEnabled(recent);
}

// The index is 1-based, so index 1 is element 0. at() throws std::out_of_range for an index past
// the buttons built.
QAction* frmMDI::ToolbarButton(int index) const { return toolbarButtons_.at(static_cast<size_t>(index - 1)); }

void frmMDI::LoadRecentFiles() {
  // A missing list leaves the menus as they are.
  std::vector<std::string> captions = general_.RecentFileCaptions();
  // The frame's items and every open editor's recent-file items get the same captions.
  FillRecentFileItems(mnuRecentFile, captions);
  for (QMdiSubWindow* w : mdiArea->subWindowList())
    if (auto* e = qobject_cast<frmEditor*>(w->widget())) FillRecentFileItems(e->mnuRecentFile, captions);
}

void frmMDI::ToggleToolbar(QAction* item) {
  // Example: an editor's item that is checked becomes unchecked, the frame's item is set
  // unchecked, and the toolbar is hidden.
  if (item && item != mnuToolsToolBar) {
    item->setChecked(!item->isChecked());
    mnuToolsToolBar->setChecked(item->isChecked());
  } else {
    mnuToolsToolBar->setChecked(!mnuToolsToolBar->isChecked());
  }
  Toolbar->setVisible(mnuToolsToolBar->isChecked());
}

void frmMDI::Toolbar_ButtonClick(const QString& key) {
  // With no editor window the buttons are disabled; a click that still comes does nothing.
  if (key.isEmpty()) return;
  // Triggers every button whose stored key matches; an unknown key triggers none.
  for (QAction* a : toolbarButtons_)
    if (a->data().toString() == key) a->trigger();
}

void frmMDI::ShowProblems() {
  dckProblems->show();
  dckProblems->raise();
}

frmMessage* frmMDI::MessageWindow() {
  // Made once and centred on the frame. frmMessage deletes itself on close, and message_ then
  // reads null, so the next call makes a new one.
  if (!message_) {
    message_ = new frmMessage(this);
    CentreOn(message_, this);
  }
  return message_;
}

QList<QMdiSubWindow*> frmMDI::SubWindows() const { return mdiArea->subWindowList(); }

QMdiSubWindow* frmMDI::ActiveSubWindow() const { return mdiArea->currentSubWindow(); }

void frmMDI::ActivateSubWindow(QMdiSubWindow* window) { mdiArea->setActiveSubWindow(window); }

void frmMDI::BringToFront() {
  // A minimized frame is restored first, because raising alone would leave it minimized.
  if (isMinimized()) showNormal();
  raise();
  activateWindow();
}

void frmMDI::CascadeWindows() { mdiArea->cascadeSubWindows(); }

void frmMDI::TileWindows() {
  // Tiled horizontally: one above another, each the area's full width.
  QList<QMdiSubWindow*> shown;
  // Minimized and hidden windows keep their place and are not counted.
  for (QMdiSubWindow* w : mdiArea->subWindowList())
    if (!w->isMinimized() && w->isVisible()) shown.push_back(w);
  if (shown.isEmpty()) return;
  // Example: with a viewport 600 high and three windows, each gets 200 at y 0, 200 and 400.
  // Integer division can leave up to n-1 pixels unused at the bottom.
  const int h = mdiArea->viewport()->height() / static_cast<int>(shown.size());
  int y = 0;
  for (QMdiSubWindow* w : shown) {
    // Applied first so that a maximized window will take the new geometry.
    w->showNormal();
    w->setGeometry(0, y, mdiArea->viewport()->width(), h);
    y += h;
  }
}

bool frmMDI::ToolbarShown() const { return !Toolbar->isHidden(); }

void frmMDI::ShowUpperCase(bool on) { mnuUpperCase->setChecked(on); }

void frmMDI::CloseFrame() { close(); }

QWidget* frmMDI::FrameWidget() { return this; }

void frmMDI::mnuFileNew_Click() { emit NewDocumentRequested(); }

void frmMDI::mnuFileOpen_Click() { emit OpenProgramRequested(); }

void frmMDI::mnuFileExit_Click() { close(); }

void frmMDI::mnuToolsToolBar_Click() { ToggleToolbar(); }

void frmMDI::mnuUpperCase_Click() {
  // Inverts the check mark's current state, stores it in the settings, then shows it.
  bool on = !mnuUpperCase->isChecked();
  general_.SetUpperCaseMode(on);
  mnuUpperCase->setChecked(on);
}

namespace {
// Shows a small window, making it first when it is not open.
template <typename W, typename Make>
void ShowWindow(QPointer<W>& w, Make make, QWidget* frame) {
  // Before first use, or after the window has been deleted, the pointer reads null and a new
  // window is made and centred on the frame; an existing window is only shown and brought forward.
  if (!w) {
    w = make();
    CentreOn(w, frame);
  }
  w->show();
  w->raise();
  w->activateWindow();
}
}  // namespace

void frmMDI::mnuAbout_Click() {
  ShowWindow(
      about_, [this] { return new frmAbout(this); }, this);
}

void frmMDI::mnuSetup_Click() {
  ShowWindow(
      setup_, [this] { return new frmSetup(general_, this); }, this);
}

void frmMDI::mnuReadMe_Click() {
  ShowWindow(
      help_, [this] { return new frmHelp(general_, this); }, this);
}

void frmMDI::RestorePlacement() {
  bool maximized = false;
  QRect r =
      FrameGeometryFromText(QString::fromStdString(general_.GetSetting("Options", kFrameGeometrySetting)), &maximized);
  // An empty rectangle, because nothing was saved or the saved text could not be read, falls back
  // to a default inside the available area of the frame's screen, or the primary screen, or an
  // empty rectangle when there is neither.
  if (r.isEmpty()) {
    QScreen* s = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
    r = DefaultFrameGeometry(s != nullptr ? s->availableGeometry() : QRect());
  }
  setGeometry(r);
  // The normal geometry is set first, so leaving the maximized state returns to the saved size.
  if (maximized) setWindowState(windowState() | Qt::WindowMaximized);
}

void frmMDI::SavePlacement() {
  // A frame that was never shown does not overwrite the saved placement.
  if (!isVisible()) return;
  const bool maximized = isMaximized();
  // When maximized, the size beneath the maximized state is what gets saved.
  const QRect normal = maximized ? normalGeometry() : geometry();
  general_.SaveSetting("Options", kFrameGeometrySetting, FrameGeometryText(normal, maximized).toStdString());
}

void frmMDI::closeEvent(QCloseEvent* event) {
  // Each editor window is asked first; one that stays open (Cancel) cancels the exit.
  for (QMdiSubWindow* w : mdiArea->subWindowList()) {
    if (!w->close()) {
      event->ignore();
      return;
    }
  }
  // Reached only after every editor agreed to close, so their sessions are still there while they
  // close.
  SavePlacement();
  general_.DisconnectAll();
  event->accept();
  // The small windows are windows of their own; the program ends with the frame.
  QApplication::quit();
}

}  // namespace penlow
