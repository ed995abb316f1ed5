// What an editor window asks of those that hold it: the frame (EditorHost, which frmMDI is) and
// the frame's side of the document table (EditorDocuments, which Documents is). Through these
// the window needs neither of them whole, and they stay above it.
#pragma once

#include <QList>
#include <QString>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QAction;
class QMdiSubWindow;
class QWidget;

namespace penlow {

namespace analysis {
class HoverTable;
}

struct AccountReference;
class DocumentTable;
class frmEditor;
class frmMessage;
class modGeneral;

class EditorHost {
 public:
  // The frame's action for an editor menu item that is also a toolbar button; null for any other
  // item, which each window makes for itself.
  virtual QAction* CommandAction(std::string_view item) const = 0;
  // The items that show and hide the frame's docks, for the Window menu.
  virtual std::vector<QAction*> DockItems() const = 0;

  virtual frmMessage* MessageWindow() = 0;
  virtual void ShowProblems() = 0;
  // The References dock: a search's result on the connection's programs, or in the window of
  // a slot (0: none) for a search in one program.
  virtual void ShowReferences(const QString& summary, const std::string& connection, int slot,
                              std::vector<AccountReference> references) = 0;

  // The frame's child windows, the active one, and making one active.
  virtual QList<QMdiSubWindow*> SubWindows() const = 0;
  virtual QMdiSubWindow* ActiveSubWindow() const = 0;
  virtual void ActivateSubWindow(QMdiSubWindow* window) = 0;
  // The frame restored and in front of the other windows of the desktop.
  virtual void BringToFront() = 0;
  virtual void CascadeWindows() = 0;
  // One above another, each the area's full width.
  virtual void TileWindows() = 0;

  // Inverts the calling window's Toolbar item and gives the frame's the same state; the toolbar
  // is shown exactly when it is checked.
  virtual void ToggleToolbar(QAction* item) = 0;
  virtual bool ToolbarShown() const = 0;
  // The frame's Upper Case item follows an editor window's.
  virtual void ShowUpperCase(bool on) = 0;
  virtual void CloseFrame() = 0;
  // The parent of a window that belongs to the frame rather than to one editor window.
  virtual QWidget* FrameWidget() = 0;

 protected:
  ~EditorHost() = default;
};

class EditorDocuments {
 public:
  virtual modGeneral& general() = 0;
  virtual DocumentTable& table() = 0;
  virtual EditorHost& Host() = 0;

  // The keywords' hover lines, read once for every window.
  virtual std::shared_ptr<const analysis::HoverTable> HoverLines() = 0;
  virtual void ShowBrowser() = 0;
  virtual void ShowSaveProgramAs(int slot) = 0;
  virtual void ShowLocalHistory(int slot) = 0;
  // A program shown with a span selected (line -1: as it opens), in its open window or opened
  // through its connection; null when it could not be opened (the reason was shown).
  virtual frmEditor* OpenProgramAt(const std::string& connection, const std::string& file, const std::string& program,
                                   int line, int column, int length) = 0;

 protected:
  ~EditorDocuments() = default;
};

}  // namespace penlow
