// The frame toolbar's buttons and the editor window's menu items that run the same command:
// one row each, so that a button and its menu item are one QAction with one caption, icon
// and shortcut, and the command is reached through a typed member rather than by name.
#pragma once

#include <QKeySequence>

#include <array>
#include <string_view>

namespace penlow {

class frmEditor;

// The pictures of the toolbar (the image list).
enum class ToolbarImage { kNone, kNew, kOpen, kSave, kPrint, kCut, kCopy, kPaste, kDelete, kUndo, kRedo, kCompile, kFormat };

struct Command {
  const char* key;        // the button's key; empty for a separator
  const char* toolTip;
  ToolbarImage image;
  // The editor window's menu item that is this very action, with its caption and shortcut;
  // null for a button with no such item (New and Open are the frame's own, Print prints
  // differently from either Print item).
  const char* menuItem;
  const char* caption;
  QKeyCombination shortcut;
  void (frmEditor::*run)();  // on the frame's active editor window; null for New and Open
};

inline constexpr int kToolbarButtons = 19;
// In the toolbar's order, separators included.
extern const std::array<Command, kToolbarButtons> kCommands;

// The row of a key; null for none.
const Command* FindCommand(std::string_view key);

}  // namespace penlow
