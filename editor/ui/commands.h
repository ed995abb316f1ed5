// The editor's actions: every menu item and toolbar button of the frame and of the editor
// windows is one row, separators included, and each window builds its menus and the frame its
// toolbar by walking the rows. A toolbar button that is an editor menu item is one QAction of the
// frame, which the editor windows show in their menus, so that both have one caption, icon and
// shortcut. The rows name the windows' members, so they are defined in command_table.cpp, above
// both windows.
#pragma once

#include <QAction>
#include <QKeySequence>

#include <span>
#include <string_view>

class QAction;
class QMenu;

namespace penlow {

class frmEditor;
class frmMDI;

// The pictures of the toolbar (the image list).
enum class ToolbarImage {
  kNone,
  kNew,
  kOpen,
  kSave,
  kPrint,
  kCut,
  kCopy,
  kPaste,
  kDelete,
  kUndo,
  kRedo,
  kCompile,
  kFormat
};

// The windows that show a row.
enum class Window : unsigned char { kFrame = 1, kEditor = 2, kBoth = 3 };
constexpr bool Shows(Window row, Window window) {
  return (static_cast<unsigned char>(row) & static_cast<unsigned char>(window)) != 0;
}

// Where a row stands: a menu, in the menu bar's order, or the frame's toolbar.
enum class Place : unsigned char { kFile, kEdit, kSearch, kTools, kWindow, kHelp, kToolbar };

struct Command {
  Window window = Window::kBoth;
  Place place = Place::kFile;
  // The item's object name. A button names the item it is: the frame's own (New, Open), else an
  // editor item the frame makes for the toolbar and the editor windows show; a button with a
  // caption of its own is no item.
  const char* name = nullptr;
  // Null: a separator in a menu; a button shown as its item.
  const char* caption = nullptr;
  QKeyCombination shortcut{};
  // The check mark is the program's: a click runs the command, which sets the mark.
  bool checkable = false;
  // The window's member that holds the item, and what a click runs. A frame button that is an
  // editor item runs it on the frame's active editor window.
  QAction* frmMDI::*frameItem = nullptr;
  void (frmMDI::*frameRun)() = nullptr;
  QAction* frmEditor::*editorItem = nullptr;
  void (frmEditor::*editorRun)() = nullptr;
  // A button's key (empty for a separator on the toolbar), tool tip and picture.
  const char* key = "";
  const char* toolTip = "";
  ToolbarImage image = ToolbarImage::kNone;
};

// The menu bar's menus; each window makes those it has rows in, in this order.
struct CommandMenu {
  Place place;
  const char* name;
  const char* caption;
  QMenu* frmMDI::*frameMenu;
  QMenu* frmEditor::*editorMenu;
};

// The toolbar's entries, separators included.
inline constexpr int kToolbarButtons = 19;
// Menus in the menu bar's order, each menu's items in their order; the toolbar last.
extern const std::span<const Command> kCommands;
extern const std::span<const CommandMenu> kCommandMenus;

// The menu row of a place.
const CommandMenu& MenuOf(Place place);
// The row of the menu item a window shows under a name; null for none.
const Command* FindItem(Window window, std::string_view name);

// Runs a row's command when its item is triggered. A checkable item's check mark is the
// program's: the item's own toggle is undone and the command sets the mark.
template <typename W>
void ConnectCommand(W* window, QAction* item, void (W::*run)(), bool checkable) {
  if (checkable) {
    QObject::connect(item, &QAction::triggered, window, [window, item, run] {
      item->setChecked(!item->isChecked());
      (window->*run)();
    });
  } else {
    QObject::connect(item, &QAction::triggered, window, run);
  }
}

}  // namespace penlow
