/*
 * Builds the one constant table that the frame and editor windows both build their menus and
 * toolbar from, along with the menus those items go in. Each Command row records the window or
 * windows it belongs to, its place, name and caption, and pointers to members naming the window's
 * QAction field and the slot it runs. The constexpr helpers below fill those fields so the rows
 * read as one line each. Toolbar rows name the menu item they stand for rather than carrying an
 * action of their own. MenuOf and FindItem are linear lookups over the exported spans.
 */
#include "editor/ui/commands.h"

#include "editor/ui/frm_editor.h"
#include "editor/ui/frm_mdi.h"

#include <algorithm>
#include <stdexcept>

namespace penlow {

namespace {

// Fields not set here keep Command's defaults; the editor pointers and the shortcut stay unset for
// a frame item.
constexpr Command FrameItem(Place place, const char* name, const char* caption, QAction* frmMDI::*item,
                            void (frmMDI::*run)(), bool checkable = false) {
  Command c;
  c.window = Window::kFrame;
  c.place = place;
  c.name = name;
  c.caption = caption;
  c.checkable = checkable;
  c.frameItem = item;
  c.frameRun = run;
  return c;
}

// The default empty QKeyCombination gives the item no shortcut.
constexpr Command EditorItem(Place place, const char* name, const char* caption, QAction* frmEditor::*item,
                             void (frmEditor::*run)(), QKeyCombination shortcut = {}, bool checkable = false) {
  Command c;
  c.window = Window::kEditor;
  c.place = place;
  c.name = name;
  c.caption = caption;
  c.shortcut = shortcut;
  c.checkable = checkable;
  c.editorItem = item;
  c.editorRun = run;
  return c;
}

// An item both windows show, each its own action running its own member.
constexpr Command BothItem(Place place, const char* name, const char* caption, QAction* frmMDI::*frameItem,
                           void (frmMDI::*frameRun)(), QAction* frmEditor::*editorItem, void (frmEditor::*editorRun)(),
                           bool checkable = false) {
  // Starting from EditorItem sets the shared fields and the editor pointers; the frame pointers
  // are then added. A both-window item never has a shortcut.
  Command c = EditorItem(place, name, caption, editorItem, editorRun, {}, checkable);
  c.window = Window::kBoth;
  c.frameItem = frameItem;
  c.frameRun = frameRun;
  return c;
}

constexpr Command FrameSeparator(Place place, const char* name, QAction* frmMDI::*item) {
  // A separator has a null caption and no slot, so FindItem never returns it.
  return FrameItem(place, name, nullptr, item, nullptr);
}

constexpr Command EditorSeparator(Place place, const char* name, QAction* frmEditor::*item) {
  return EditorItem(place, name, nullptr, item, nullptr);
}

// A toolbar button that is the item of that name.
constexpr Command Button(const char* key, const char* toolTip, ToolbarImage image, const char* item) {
  Command c;
  c.window = Window::kFrame;
  c.place = Place::kToolbar;
  c.name = item;
  c.key = key;
  c.toolTip = toolTip;
  c.image = image;
  return c;
}

// A separator button has an empty key, empty tooltip, no image and a null item name.
constexpr Command ToolbarSeparator() { return Button("", "", ToolbarImage::kNone, nullptr); }

using E = frmEditor;
using F = frmMDI;
constexpr Place kFile = Place::kFile, kEdit = Place::kEdit, kSearch = Place::kSearch, kTools = Place::kTools,
                kWindowMenu = Place::kWindow, kHelp = Place::kHelp;

// A name may appear twice when each row belongs to a different window: "mnuFileOpen" is "&Open" in
// the frame and "&Open..." in the editor, and "mnuSetup" sits under Tools in the editor but under
// Help in the frame.
constexpr Command kRows[] = {
    BothItem(kFile, "mnuFileNew", "&New", &F::mnuFileNew, &F::mnuFileNew_Click, &E::mnuFileNew, &E::mnuFileNew_Click),
    FrameItem(kFile, "mnuFileOpen", "&Open", &F::mnuFileOpen, &F::mnuFileOpen_Click),
    EditorItem(kFile, "mnuFileOpen", "&Open...", &E::mnuFileOpen, &E::mnuFileOpen_Click),
    EditorItem(kFile, "mnuFileClose", "&Close", &E::mnuFileClose, &E::mnuFileClose_Click),
    EditorItem(kFile, "mnuFileSave", "&Save", &E::mnuFileSave, &E::mnuFileSave_Click),
    EditorItem(kFile, "mnuFileSaveAs", "Save &As...", &E::mnuFileSaveAs, &E::mnuFileSaveAs_Click),
    EditorItem(kFile, "mnuFileLocalHistory", "Local &History...", &E::mnuFileLocalHistory,
               &E::mnuFileLocalHistory_Click),
    EditorSeparator(kFile, "mnuFSep1", &E::mnuFSep1),
    EditorItem(kFile, "mnuPrintColor", "Print (Color, NoWrap)", &E::mnuPrintColor, &E::mnuPrintColor_Click),
    EditorItem(kFile, "mnuFilePrint", "&Print (Wrap)", &E::mnuFilePrint, &E::mnuFilePrint_Click),
    EditorSeparator(kFile, "mnuFSep2", &E::mnuFSep2),
    FrameSeparator(kFile, "mnuSeparator1", &F::mnuSeparator1),
    BothItem(kFile, "mnuFileExit", "E&xit", &F::mnuFileExit, &F::mnuFileExit_Click, &E::mnuFileExit,
             &E::mnuFileExit_Click),
    FrameSeparator(kFile, "mnuSeparator2", &F::mnuSeparator2),

    EditorItem(kEdit, "mnuEditUndo", "Undo", &E::mnuEditUndo, &E::mnuEditUndo_Click),
    EditorItem(kEdit, "mnuEditRedo", "Redo", &E::mnuEditRedo, &E::mnuEditRedo_Click),
    EditorSeparator(kEdit, "mnuESep1", &E::mnuESep1),
    EditorItem(kEdit, "mnuEditCut", "Cu&t", &E::mnuEditCut, &E::mnuEditCut_Click, Qt::CTRL | Qt::Key_X),
    EditorItem(kEdit, "mnuEditCopy", "&Copy", &E::mnuEditCopy, &E::mnuEditCopy_Click, Qt::CTRL | Qt::Key_C),
    EditorItem(kEdit, "mnuEditPaste", "&Paste", &E::mnuEditPaste, &E::mnuEditPaste_Click, Qt::CTRL | Qt::Key_V),
    EditorItem(kEdit, "mnuEditDelete", "De&lete", &E::mnuEditDelete, &E::mnuEditDelete_Click,
               QKeyCombination(Qt::Key_Delete)),
    EditorSeparator(kEdit, "mnuESep2", &E::mnuESep2),
    EditorItem(kEdit, "mnuEditSelectAll", "Select &All", &E::mnuEditSelectAll, &E::mnuEditSelectAll_Click),
    EditorSeparator(kEdit, "mnuESep3", &E::mnuESep3),
    EditorItem(kEdit, "mnuEditCompleteWord", "Complete &Word", &E::mnuEditCompleteWord, &E::mnuEditCompleteWord_Click,
               Qt::CTRL | Qt::Key_Space),

    EditorItem(kSearch, "mnuSearchFind", "&Find", &E::mnuSearchFind, &E::mnuSearchFind_Click),
    EditorItem(kSearch, "mnuSearchFindNext", "Find &Next", &E::mnuSearchFindNext, &E::mnuSearchFindNext_Click,
               QKeyCombination(Qt::Key_F3)),
    EditorItem(kSearch, "mnuSearchReplace", "Replace", &E::mnuSearchReplace, &E::mnuSearchReplace_Click),
    EditorItem(kSearch, "mnuSearchGoto", "Goto", &E::mnuSearchGoto, &E::mnuSearchGoto_Click),
    EditorSeparator(kSearch, "mnuSSep1", &E::mnuSSep1),
    EditorItem(kSearch, "mnuSearchGotoDefinition", "Go to &Definition", &E::mnuSearchGotoDefinition,
               &E::mnuSearchGotoDefinition_Click, QKeyCombination(Qt::Key_F12)),
    EditorItem(kSearch, "mnuSearchFindReferences", "Find &References", &E::mnuSearchFindReferences,
               &E::mnuSearchFindReferences_Click, Qt::SHIFT | Qt::Key_F12),
    EditorItem(kSearch, "mnuSearchFindReferencesAccount", "Find References in &Account",
               &E::mnuSearchFindReferencesAccount, &E::mnuSearchFindReferencesAccount_Click,
               Qt::CTRL | Qt::SHIFT | Qt::Key_F12),

    FrameItem(kTools, "mnuToolsToolBar", "&Toolbar", &F::mnuToolsToolBar, &F::mnuToolsToolBar_Click, true),
    EditorItem(kTools, "mnuToolsToolbar", "&Toolbar", &E::mnuToolsToolbar, &E::mnuToolsToolbar_Click, {}, true),
    EditorItem(kTools, "mnuToolsCompile", "Compile", &E::mnuToolsCompile, &E::mnuToolsCompile_Click),
    EditorItem(kTools, "mnuToolsFormat", "Format", &E::mnuToolsFormat, &E::mnuToolsFormat_Click),
    BothItem(kTools, "mnuUpperCase", "Upper Case", &F::mnuUpperCase, &F::mnuUpperCase_Click, &E::mnuUpperCase,
             &E::mnuUpperCase_Click, true),
    // The editor's Setup is the control's own settings; the frame's (under Help) the program's.
    EditorItem(kTools, "mnuSetup", "Setup", &E::mnuSetup, &E::mnuSetup_Click),

    EditorItem(kWindowMenu, "mnuWindowCascade", "&Cascade", &E::mnuWindowCascade, &E::mnuWindowCascade_Click),
    EditorItem(kWindowMenu, "mnuWindowTile", "&Tile", &E::mnuWindowTile, &E::mnuWindowTile_Click),

    FrameItem(kHelp, "mnuAbout", "About", &F::mnuAbout, &F::mnuAbout_Click),
    FrameItem(kHelp, "mnuSetup", "Setup", &F::mnuSetup, &F::mnuSetup_Click),
    FrameItem(kHelp, "mnuReadMe", "Read Me", &F::mnuReadMe, &F::mnuReadMe_Click),

    Button("New", "New Program", ToolbarImage::kNew, "mnuFileNew"),
    Button("Open", "Open Document", ToolbarImage::kOpen, "mnuFileOpen"),
    ToolbarSeparator(),
    Button("Save", "Save Program", ToolbarImage::kSave, "mnuFileSave"),
    ToolbarSeparator(),
    // The control's own printing, of the selection when there is one: neither Print item.
    [] {
      // "Toolbar_Print" matches no menu row, so this button carries its own caption and editor
      // slot rather than borrowing a menu item's.
      Command c = Button("Print", "Print Program", ToolbarImage::kPrint, "Toolbar_Print");
      c.caption = "Print Program";
      c.editorRun = &E::ToolbarPrint_Click;
      return c;
    }(),
    ToolbarSeparator(),
    Button("Cut", "Cut", ToolbarImage::kCut, "mnuEditCut"),
    Button("Copy", "Copy", ToolbarImage::kCopy, "mnuEditCopy"),
    Button("Paste", "Paste", ToolbarImage::kPaste, "mnuEditPaste"),
    ToolbarSeparator(),
    Button("Delete", "Delete", ToolbarImage::kDelete, "mnuEditDelete"),
    ToolbarSeparator(),
    Button("Undo", "Undo", ToolbarImage::kUndo, "mnuEditUndo"),
    Button("Redo", "Redo", ToolbarImage::kRedo, "mnuEditRedo"),
    ToolbarSeparator(),
    Button("Compile", "Compile", ToolbarImage::kCompile, "mnuToolsCompile"),
    ToolbarSeparator(),
    Button("Format", "Format", ToolbarImage::kFormat, "mnuToolsFormat"),
};

// A null member means that window has no such menu: Edit, Search and Window exist only in the
// editor, Help only in the frame.
constexpr CommandMenu kMenus[] = {
    {Place::kFile, "mnuFile", "&File", &F::mnuFile, &E::mnuFile},
    {Place::kEdit, "mnuEdit", "&Edit", nullptr, &E::mnuEdit},
    {Place::kSearch, "mnuSearch", "&Search", nullptr, &E::mnuSearch},
    {Place::kTools, "mnuTools", "&Tools", &F::mnuTools, &E::mnuTools},
    {Place::kWindow, "mnuWindow", "&Window", nullptr, &E::mnuWindow},
    {Place::kHelp, "mnuHelp", "&Help", &F::mnuHelp, nullptr},
};

// Every toolbar row counts, separators included; adding or removing one stops the build until
// kToolbarButtons is changed to match.
static_assert(std::ranges::count(kRows, Place::kToolbar, &Command::place) == kToolbarButtons);

}  // namespace

// The spans view arrays with static storage, so they stay valid for the whole run.
const std::span<const Command> kCommands = kRows;
const std::span<const CommandMenu> kCommandMenus = kMenus;

// Returns the first menu for the place; Place::kToolbar has no menu and reaches the throw, as
// would any place missing from kMenus.
const CommandMenu& MenuOf(Place place) {
  for (const CommandMenu& m : kCommandMenus)
    if (m.place == place) return m;
  throw std::logic_error("no menu for a place");
}

// Walks the rows in table order and returns the first named row that is neither a toolbar button
// nor a separator and that Shows accepts for the window; null when nothing matches, such as for a
// name found only on a button.
const Command* FindItem(Window window, std::string_view name) {
  for (const Command& c : kCommands)
    if (c.place != Place::kToolbar && Shows(c.window, window) && c.caption != nullptr && name == c.name) return &c;
  return nullptr;
}

}  // namespace penlow
