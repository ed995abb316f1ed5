// frmMDI: the frame window "Penlow". Holds the editor windows, the toolbar, the File, Tools and
// Help menus of the frame and the Outline, Problems and References docks, and opens the small
// windows. Its construction is the program's start-up.
#pragma once

#include "editor/ui/editor_host.h"

#include <QMainWindow>
#include <QPointer>

#include <string>
#include <vector>

class QDockWidget;
class QLabel;
class QMdiArea;
class QMenu;
class QModelIndex;
class QToolBar;
class QTreeView;

namespace penlow {

struct AccountReference;
class OutlineTable;
class ProblemTable;
class ReferenceTable;
class frmAbout;
class frmEditor;
class frmHelp;
class frmMessage;
class frmSetup;
class modGeneral;

class frmMDI : public QMainWindow, public EditorHost {
  Q_OBJECT
 public:
  explicit frmMDI(modGeneral& general, QWidget* parent = nullptr);
  ~frmMDI() override;

  // Buttons 3 to 19: everything but New and Open.
  void EnableToolbarButtons(bool enabled);
  // The toolbar button at a 1-based index (separators included).
  QAction* ToolbarButton(int index) const;
  // Fills the recent-file items from the store.
  void LoadRecentFiles();
  // Inverts the Toolbar item of the calling window (this frame's when item is null), gives the
  // frame's item the same state, and shows the toolbar exactly when it is checked.
  void ToggleToolbar(QAction* item = nullptr) override;
  // The toolbar's click: runs the command of the button with this key.
  void Toolbar_ButtonClick(const QString& key);
  // EditorHost: the action of a toolbar button that the editor windows show as their menu item.
  QAction* CommandAction(std::string_view item) const override;
  std::vector<QAction*> DockItems() const override;
  QList<QMdiSubWindow*> SubWindows() const override;
  QMdiSubWindow* ActiveSubWindow() const override;
  void ActivateSubWindow(QMdiSubWindow* window) override;
  void BringToFront() override;
  void CascadeWindows() override;
  void TileWindows() override;
  bool ToolbarShown() const override;
  void ShowUpperCase(bool on) override;
  void CloseFrame() override;
  QWidget* FrameWidget() override;

  // The editor window of the frame's active child, or null.
  frmEditor* ActiveEditor() const;

  // The System Messages window, made on first use.
  frmMessage* MessageWindow() override;

  // The code docks show the program of the active editor window (nothing without one): its
  // outline and its problems. A click on an entry goes to its place.
  void ShowCodeOf(frmEditor* editor);
  // An editor window's analysis changed; the docks follow it while it is the active one.
  void CodeUpdated(frmEditor* editor);
  // Brings the Problems dock to the front of its tab group (after a compile that found errors).
  void ShowProblems() override;
  // The result of a reference search, shown in the References dock: on the connection's
  // programs, or in the window of a slot (0: none) for a search in one program.
  void ShowReferences(const QString& summary, const std::string& connection, int slot,
                      std::vector<AccountReference> references) override;
  QDockWidget* dckOutline = nullptr;
  QTreeView* tvwOutline = nullptr;
  QDockWidget* dckProblems = nullptr;
  QTreeView* lvwProblems = nullptr;
  QDockWidget* dckReferences = nullptr;
  QLabel* lblReferences = nullptr;
  QTreeView* lvwReferences = nullptr;
  OutlineTable* outlineTable() const { return outline_; }
  ProblemTable* problemTable() const { return problems_; }
  ReferenceTable* referenceTable() const { return references_; }

  QMdiArea* mdiArea = nullptr;
  QToolBar* Toolbar = nullptr;
  QMenu* mnuFile = nullptr;
  QMenu* mnuTools = nullptr;
  QMenu* mnuHelp = nullptr;
  QAction* mnuFileNew = nullptr;
  QAction* mnuFileOpen = nullptr;
  QAction* mnuSeparator1 = nullptr;
  QAction* mnuFileExit = nullptr;
  QAction* mnuSeparator2 = nullptr;
  std::vector<QAction*> mnuRecentFile;  // 0..20
  QAction* mnuToolsToolBar = nullptr;
  QAction* mnuUpperCase = nullptr;
  QAction* mnuAbout = nullptr;
  QAction* mnuSetup = nullptr;
  QAction* mnuReadMe = nullptr;

  // The frame's last size and place, kept in Options when it closes.
  static constexpr const char* kFrameGeometrySetting = "FrameGeometry";
  void RestorePlacement();
  void SavePlacement();

 signals:
  // The commands of windows still to come: a new editor window, the program browser, and
  // opening a recent program.
  void NewDocumentRequested();
  void OpenProgramRequested();
  void RecentFileRequested(int index);
  // An entry of the References dock was opened: the program (by name, or the window of the
  // slot when it is not 0) at a place.
  void ReferenceActivated(const QString& connection, int slot, const QString& file, const QString& program, int line,
                          int column, int length);

 public slots:
  void mnuFileNew_Click();
  void mnuFileOpen_Click();
  void mnuFileExit_Click();
  void mnuToolsToolBar_Click();
  void mnuUpperCase_Click();
  void mnuAbout_Click();
  void mnuSetup_Click();
  void mnuReadMe_Click();

 protected:
  void closeEvent(QCloseEvent* event) override;
  // New, Open and the recent programs are enabled exactly while something answers their
  // signals, so that a command not built yet is greyed out rather than silent.
  void connectNotify(const QMetaMethod& signal) override;
  void disconnectNotify(const QMetaMethod& signal) override;

 private:
  void BuildMenus();
  void BuildToolbar();
  void BuildDocks();
  void OpenReference(const QModelIndex& index);
  void Form_Load();
  void UpdateCommandAvailability();
  // The menus of the active editor window replace the frame's, as in a multiple-document frame.
  void ShowMenusOf(frmEditor* editor);

  modGeneral& general_;
  std::vector<QAction*> toolbarButtons_;
  // The buttons' actions that are editor menu items.
  std::vector<QAction*> commandActions_;
  std::vector<QMenu*> frameMenus_;
  frmEditor* menusOf_ = nullptr;
  QPointer<frmEditor> codeOf_;
  OutlineTable* outline_ = nullptr;
  ProblemTable* problems_ = nullptr;
  ReferenceTable* references_ = nullptr;
  std::string referenceConnection_;
  int referenceSlot_ = 0;
  QPointer<frmAbout> about_;
  QPointer<frmSetup> setup_;
  QPointer<frmHelp> help_;
  QPointer<frmMessage> message_;
};

}  // namespace penlow
