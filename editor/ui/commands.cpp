/*
 * Holds the table of toolbar rows: buttons and separators in the order they stand, with the
 * shortcuts and editor handlers they run, and a lookup of a row by its key. Each non-separator row
 * pairs a key and tool tip with a picture; the rows for New and Open carry no item name, caption
 * or handler. FindCommand returns a pointer into the static table, which stays valid for the
 * program's life.
 */
#include "editor/ui/commands.h"

#include "editor/ui/frm_editor.h"

namespace penlow {

namespace {
constexpr QKeyCombination kNoKey{};
// A separator row has an empty key, an empty tool tip, no picture, no item name, no caption, no
// shortcut and no handler.
constexpr Command Separator() { return {"", "", ToolbarImage::kNone, nullptr, nullptr, kNoKey, nullptr}; }
}  // namespace

// The toolbar's Print is the control's own printing, of the selection when there is one.
const std::array<Command, kToolbarButtons> kCommands = {{
    {"New", "New Program", ToolbarImage::kNew, nullptr, nullptr, kNoKey, nullptr},
    {"Open", "Open Document", ToolbarImage::kOpen, nullptr, nullptr, kNoKey, nullptr},
    Separator(),
    {"Save", "Save Program", ToolbarImage::kSave, "mnuFileSave", "&Save", kNoKey, &frmEditor::mnuFileSave_Click},
    Separator(),
    {"Print", "Print Program", ToolbarImage::kPrint, nullptr, nullptr, kNoKey, &frmEditor::ToolbarPrint_Click},
    Separator(),
    {"Cut", "Cut", ToolbarImage::kCut, "mnuEditCut", "Cu&t", Qt::CTRL | Qt::Key_X, &frmEditor::mnuEditCut_Click},
    {"Copy", "Copy", ToolbarImage::kCopy, "mnuEditCopy", "&Copy", Qt::CTRL | Qt::Key_C, &frmEditor::mnuEditCopy_Click},
    {"Paste", "Paste", ToolbarImage::kPaste, "mnuEditPaste", "&Paste", Qt::CTRL | Qt::Key_V,
     &frmEditor::mnuEditPaste_Click},
    Separator(),
    {"Delete", "Delete", ToolbarImage::kDelete, "mnuEditDelete", "De&lete", QKeyCombination(Qt::Key_Delete),
     &frmEditor::mnuEditDelete_Click},
    Separator(),
    {"Undo", "Undo", ToolbarImage::kUndo, "mnuEditUndo", "Undo", kNoKey, &frmEditor::mnuEditUndo_Click},
    {"Redo", "Redo", ToolbarImage::kRedo, "mnuEditRedo", "Redo", kNoKey, &frmEditor::mnuEditRedo_Click},
    Separator(),
    {"Compile", "Compile", ToolbarImage::kCompile, "mnuToolsCompile", "Compile", kNoKey,
     &frmEditor::mnuToolsCompile_Click},
    Separator(),
    {"Format", "Format", ToolbarImage::kFormat, "mnuToolsFormat", "Format", kNoKey, &frmEditor::mnuToolsFormat_Click},
}};

const Command* FindCommand(std::string_view key) {
  // Every separator row has an empty key, so without this test an empty key would match the first
  // separator and return it.
  if (key.empty()) return nullptr;
  for (const Command& c : kCommands)
    if (key == c.key) return &c;
  return nullptr;
}

}  // namespace penlow
