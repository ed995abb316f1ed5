/*
 * Wraps QScintilla as the editor control. It styles text through a line-by-line custom lexer built
 * from registered SyntaxLists, and reads and writes the text as raw bytes rather than UTF-8. It
 * applies fold levels and problem squiggles handed to it from outside, shows completion lists and
 * call tips, and serves the Find, Replace, Go To Line and settings commands behind DialogControl.
 * Languages are registered by name in one map shared by every control, and SetLanguage builds a
 * new OrvaneLexer from an entry in that map. Change is emitted before each insertion or deletion,
 * so listeners run while the old text is still in place. Dialogs are made on the first command
 * that needs them and kept in QPointer members.
 */
#include "editor/ui/code_max.h"

#include <QAccessible>
#include <QAccessibleWidget>

#include "zelrpc/marks.h"

#include <Qsci/qscicommand.h>
#include <Qsci/qscicommandset.h>
#include <Qsci/qsciprinter.h>

#include <QFontDatabase>
#include <QKeySequence>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QSpinBox>

#include <map>

namespace penlow {

namespace {

using Sci = QsciScintillaBase;

// A function-local static is built on first use, so registration works whatever order static
// objects are constructed in.
std::map<std::string, SyntaxLists>& Languages() {
  static std::map<std::string, SyntaxLists> languages;
  return languages;
}

QColor ToColor(Rgb c) { return QColor(c.r, c.g, c.b); }

// 10 points is also the size the settings dialog shows when the font has no point size.
QFont EditorFont() {
  QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  f.setPointSize(10);
  return f;
}

}  // namespace

// ---- OrvaneLexer ----

OrvaneLexer::OrvaneLexer(const SyntaxLists& lists, QObject* parent) : QsciLexerCustom(parent), language_(lists) {}

const char* OrvaneLexer::language() const { return "Orvane"; }

QString OrvaneLexer::description(int style) const {
  switch (style) {
    case kStyleDefault: return "Default";
    case kStyleKeyword: return "Keyword";
    case kStyleOperator: return "Operator";
    case kStyleComment: return "Comment";
    case kStyleString: return "String";
    case kStyleScopeKeyword: return "Scope keyword";
    case kStyleNumber: return "Number";
    case kStyleMark: return "Mark";
    default: return QString();
  }
}

// Styles outside the lexer's own range fall back to QScintilla's defaults; the same applies to
// defaultPaper.
QColor OrvaneLexer::defaultColor(int style) const {
  if (style < 0 || style >= kSyntaxStyleCount) return QsciLexerCustom::defaultColor(style);
  return ToColor(StyleColour(static_cast<SyntaxStyle>(style)));
}

QColor OrvaneLexer::defaultPaper(int style) const {
  if (style < 0 || style >= kSyntaxStyleCount) return QsciLexerCustom::defaultPaper(style);
  return ToColor(StylePaper(static_cast<SyntaxStyle>(style)));
}

QFont OrvaneLexer::defaultFont(int) const { return EditorFont(); }

void OrvaneLexer::styleText(int start, int end) {
  QsciScintillaBase* ed = editor();
  if (ed == nullptr || end <= start) return;
  const long length = ed->SendScintilla(Sci::SCI_GETLENGTH);
  const long firstLine = ed->SendScintilla(Sci::SCI_LINEFROMPOSITION, static_cast<unsigned long>(start));
  const long lastLine = ed->SendScintilla(Sci::SCI_LINEFROMPOSITION, static_cast<unsigned long>(end - 1));
  const long pos = ed->SendScintilla(Sci::SCI_POSITIONFROMLINE, static_cast<unsigned long>(firstLine));
  long stopPos = ed->SendScintilla(Sci::SCI_POSITIONFROMLINE, static_cast<unsigned long>(lastLine + 1));
  // A start beyond the last line gives a position below zero or past the length, and the length is
  // used instead.
  if (stopPos < 0 || stopPos > length) stopPos = length;
  // Whole lines from the first asked for to the one holding end, styled in one call. Only that
  // range is asked for, so the buffer's gap (at the last edit) does not move.
  const char* range = reinterpret_cast<const char*>(
      ed->SendScintilla(Sci::SCI_GETRANGEPOINTER, static_cast<unsigned long>(pos), stopPos - pos));
  const std::string_view text(range, static_cast<size_t>(stopPos - pos));
  const size_t stop = text.size();
  // all_ is reused between calls. Filling it with the default style first leaves line ends, and
  // any bytes StyleLine skips, in the default style.
  all_.assign(stop, static_cast<char>(kStyleDefault));
  size_t lineStart = 0;
  while (lineStart < stop) {
    size_t lf = text.find('\n', lineStart);
    // Example: for "AB\r\n" at offset 0, lf is 3, next is 4 and contentEnd drops from 3 to 2.
    // StyleLine sees "AB" and writes all_[0..1], and bytes 2 and 3 keep the default style.
    size_t next = lf == std::string_view::npos || lf >= stop ? stop : lf + 1;
    size_t contentEnd = lf == std::string_view::npos || lf >= stop ? stop : lf;
    if (contentEnd > lineStart && text[contentEnd - 1] == '\r') --contentEnd;
    language_.StyleLine(text.substr(lineStart, contentEnd - lineStart), all_.data() + lineStart);
    lineStart = next;
  }
  // Styling starts at the line's start rather than at start, matching the first byte of all_.
  startStyling(static_cast<int>(pos));
  ed->SendScintilla(Sci::SCI_SETSTYLINGEX, static_cast<unsigned long>(all_.size()), all_.data());
}

// ---- CodeMax ----

namespace {

// With no assistive technology running, the control is described by a plain widget
// accessible. The control's own one counts the characters from the start of the text to the
// caret at every repaint, so a keystroke would cost the length of the program; it is still
// used when a screen reader is active as the control is created.
QAccessibleInterface* PlainAccessible(const QString& class_name, QObject* object) {
  // Returning nullptr leaves every other class to Qt's other factories. The check for an active
  // screen reader happens each time an interface is first created.
  if (class_name != QLatin1String(CodeMax::staticMetaObject.className()) || QAccessible::isActive()) return nullptr;
  auto* w = qobject_cast<QWidget*>(object);
  return w != nullptr ? new QAccessibleWidget(w, QAccessible::EditableText) : nullptr;
}

}  // namespace

CodeMax::CodeMax(QWidget* parent) : DialogControl(parent) {
  // The static is initialised once per process, so the factory is installed on the first
  // construction only.
  static const bool installed = (QAccessible::installFactory(PlainAccessible), true);
  (void)installed;
  setObjectName("cmxEditor");
  // Positions are then byte offsets into the text; inputMethodQuery and GetLine return the bytes
  // as Latin-1.
  setUtf8(false);
  // New lines are typed as CR LF; the lexer strips the CR before styling a line.
  setEolMode(QsciScintilla::EolWindows);
  setFont(EditorFont());
  setMarginsFont(EditorFont());
  setTabWidth(4);
  setCaretLineVisible(false);
  // Lines on screen keep their layout between keystrokes; only the edited line is laid out again.
  SendScintilla(SCI_SETLAYOUTCACHE, SC_CACHE_PAGE);
  // The horizontal scroll bar appears once a line wider than the window has been shown.
  SendScintilla(SCI_SETSCROLLWIDTH, 1);
  SendScintilla(SCI_SETSCROLLWIDTHTRACKING, 1);
  RemoveHotKeys();
  ShowMarksAsNames();
  // Folds come from the analysis of the program (SetFoldLevels), not from the lexer.
  setFolding(QsciScintilla::BoxedTreeFoldStyle, 2);
  errorIndicator_ = indicatorDefine(SquigglePixmapIndicator);
  setIndicatorForegroundColor(QColor(220, 0, 0), errorIndicator_);
  warningIndicator_ = indicatorDefine(SquigglePixmapIndicator);
  setIndicatorForegroundColor(QColor(230, 140, 0), warningIndicator_);
  // Completion lists: upper and lower case are one name, as the servers read keywords.
  SendScintilla(SCI_AUTOCSETIGNORECASE, 1);
  SendScintilla(SCI_AUTOCSETCASEINSENSITIVEBEHAVIOUR, SC_CASEINSENSITIVEBEHAVIOUR_IGNORECASE);
  SendScintilla(SCI_AUTOCSETORDER, SC_ORDER_PERFORMSORT);
  SendScintilla(SCI_AUTOCSETMAXHEIGHT, 12);
  // With auto-hide on, the list closes by itself when nothing in it matches the typing any more.
  SendScintilla(SCI_AUTOCSETAUTOHIDE, 1);
  // A list with one entry is still shown, not inserted at once.
  SendScintilla(SCI_AUTOCSETCHOOSESINGLE, 0);
  // After 500 ms of the mouse at rest, SCN_DWELLSTART is sent, which hover tips hang on.
  SendScintilla(SCI_SETMOUSEDWELLTIME, 500);
  // Change notices come from the notice Scintilla sends before each insertion or deletion. The
  // one after it makes this version of the control count the characters from the start of the
  // text to the edit (for accessibility), which made a keystroke cost the length of the
  // program; the folds' notice is kept for the control's own fold handling.
  SendScintilla(SCI_SETMODEVENTMASK, SC_MOD_BEFOREINSERT | SC_MOD_BEFOREDELETE | SC_MOD_CHANGEFOLD);
  // SCN_MODIFIED also arrives for fold changes, so only the before-insert and before-delete bits
  // raise Change.
  connect(this, &QsciScintillaBase::SCN_MODIFIED, this,
          [this](int, int type, const char*, int, int, int, int, int, int, int) {
            if ((type & (SC_MOD_BEFOREINSERT | SC_MOD_BEFOREDELETE)) != 0) emit Change();
          });
  // A single caret move that also changes the selection can emit SelChange twice.
  connect(this, &QsciScintilla::cursorPositionChanged, this, [this](int, int) { emit SelChange(); });
  connect(this, &QsciScintilla::selectionChanged, this, &CodeMax::SelChange);
}

CodeMax::~CodeMax() = default;

// The column is added as a byte count and is not clamped to the line.
int CodeMax::PositionAt(int line, int column) {
  return static_cast<int>(SendScintilla(SCI_POSITIONFROMLINE, static_cast<unsigned long>(line))) + column;
}

analysis::Position CodeMax::LineColumnAt(int position) {
  const int line = static_cast<int>(SendScintilla(SCI_LINEFROMPOSITION, static_cast<unsigned long>(position)));
  return {line, position - static_cast<int>(SendScintilla(SCI_POSITIONFROMLINE, static_cast<unsigned long>(line)))};
}

void CodeMax::SelectSpan(int line, int column, int length) {
  line = std::clamp(line, 0, std::max(0, LineCount() - 1));
  const long start = PositionAt(line, 0);
  const long end = SendScintilla(SCI_GETLINEENDPOSITION, static_cast<unsigned long>(line));
  const long from = std::min(start + std::max(0, column), end);
  const long to = std::min(from + std::max(0, length), end);
  ensureLineVisible(line);
  SendScintilla(SCI_SETSEL, static_cast<unsigned long>(to), from);
  SendScintilla(SCI_SCROLLCARET);
}

void CodeMax::SetFoldLevels(const std::vector<analysis::FoldLine>& lines) {
  // Only lines present in both the control and the list are set; any further lines keep their old
  // levels.
  const int count = std::min(LineCount(), static_cast<int>(lines.size()));
  for (int i = 0; i < count; ++i) {
    const analysis::FoldLine& f = lines[static_cast<size_t>(i)];
    // Example: level 2 on a header line gives (SC_FOLDLEVELBASE + 2) with the header flag set.
    const long level = (SC_FOLDLEVELBASE + f.level) | (f.header ? SC_FOLDLEVELHEADERFLAG : 0);
    // Only the lines that changed: setting a level repaints the margin.
    if (SendScintilla(SCI_GETFOLDLEVEL, static_cast<unsigned long>(i)) != level)
      SendScintilla(SCI_SETFOLDLEVEL, static_cast<unsigned long>(i), level);
  }
}

void CodeMax::MarkProblems(const std::vector<ProblemEntry>& problems) {
  // Both indicators are cleared over the whole text first, so marks of problems no longer reported
  // disappear.
  const long length = SendScintilla(SCI_GETLENGTH);
  for (int indicator : {errorIndicator_, warningIndicator_}) {
    SendScintilla(SCI_SETINDICATORCURRENT, static_cast<unsigned long>(indicator));
    SendScintilla(SCI_INDICATORCLEARRANGE, 0, length);
  }
  const int lines = LineCount();
  for (const ProblemEntry& p : problems) {
    // A problem on a line the text no longer has is skipped.
    if (p.line < 0 || p.line >= lines) continue;
    long start = PositionAt(p.line, 0);
    const long end = SendScintilla(SCI_GETLINEENDPOSITION, static_cast<unsigned long>(p.line));
    long stop = end;
    if (p.length > 0) {
      // Example: a line from 100 to 130 with column 10 and length 50 gives start 110 and stop 130,
      // clipped at the line end.
      start = std::min(start + p.column, end);
      stop = std::min(start + p.length, end);
    } else {
      // The whole statement: from its first non-blank.
      start = SendScintilla(SCI_GETLINEINDENTPOSITION, static_cast<unsigned long>(p.line));
    }
    // Blank lines, and columns past the line end, give an empty span and are skipped.
    if (stop <= start) continue;
    SendScintilla(
        SCI_SETINDICATORCURRENT,
        static_cast<unsigned long>(p.severity == analysis::Severity::kError ? errorIndicator_ : warningIndicator_));
    SendScintilla(SCI_INDICATORFILLRANGE, static_cast<unsigned long>(start), stop - start);
  }
}

// prefixLength is the number of bytes before the caret that a chosen entry replaces. An empty list
// shows nothing.
void CodeMax::ShowCompletion(int prefixLength, const std::vector<analysis::CompletionItem>& items) {
  if (items.empty()) return;
  std::string list;
  for (const analysis::CompletionItem& i : items) {
    if (!list.empty()) list += '\n';
    list += i.text;
  }
  // QScintilla's own lists set a separator of their own.
  SendScintilla(SCI_AUTOCSETSEPARATOR, static_cast<unsigned long>('\n'));
  SendScintilla(SCI_AUTOCSHOW, static_cast<unsigned long>(prefixLength), list.c_str());
}

std::string CodeMax::CompletionChosen() {
  if (SendScintilla(SCI_AUTOCACTIVE) == 0) return {};
  // Asked for its length first: the control writes the whole entry.
  const long n = SendScintilla(SCI_AUTOCGETCURRENTTEXT, 0UL, static_cast<char*>(nullptr));
  // The length is asked for first. The buffer has one byte more for the terminator the control
  // writes, then is cut back to n.
  std::string chosen(static_cast<size_t>(std::max(0L, n)) + 1, '\0');
  SendScintilla(SCI_AUTOCGETCURRENTTEXT, 0UL, chosen.data());
  chosen.resize(static_cast<size_t>(std::max(0L, n)));
  return chosen;
}

void CodeMax::ShowTip(int position, const std::string& bytes) {
  SendScintilla(SCI_CALLTIPSHOW, static_cast<unsigned long>(position), bytes.c_str());
}

// Ctrl+click on text moves the caret there and emits its line and column, both from 0. A click
// away from any text (-1) falls through to the ordinary click.
void CodeMax::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && event->modifiers() == Qt::ControlModifier) {
    const QPoint p = event->position().toPoint();
    const long pos =
        SendScintilla(SCI_POSITIONFROMPOINTCLOSE, static_cast<unsigned long>(p.x()), static_cast<long>(p.y()));
    if (pos >= 0) {
      const analysis::Position at = LineColumnAt(static_cast<int>(pos));
      SendScintilla(SCI_GOTOPOS, static_cast<unsigned long>(pos));
      emit DefinitionClicked(at.line, at.column);
      event->accept();
      return;
    }
  }
  QsciScintilla::mousePressEvent(event);
}

void CodeMax::ShowMarksAsNames() {
  // Drawn as boxed names in place of the Latin-1 letters of the same codes; the bytes stay.
  static constexpr std::pair<char, const char*> kNames[] = {{zelrpc::kItemMark, "IM"},
                                                            {zelrpc::kFieldMark, "FM"},
                                                            {zelrpc::kValueMark, "VM"},
                                                            {zelrpc::kSubvalueMark, "SM"},
                                                            {zelrpc::kTextMark, "TM"}};
  for (const auto& [mark, name] : kNames) {
    // Each mark is a one-byte, zero-terminated key.
    const char key[2] = {mark, '\0'};
    SendScintilla(SCI_SETREPRESENTATION, key, name);
  }
}

void CodeMax::RemoveHotKeys() {
  // These keys belong to the editor window's menu shortcuts (Cut, Copy, Paste, Delete); while
  // the control binds them it takes them before the menu sees them.
  const int keys[] = {(Qt::CTRL | Qt::Key_X).toCombined(), (Qt::CTRL | Qt::Key_C).toCombined(),
                      (Qt::CTRL | Qt::Key_V).toCombined(), Qt::Key_Delete, Qt::Key_F3};
  // Setting a key to 0 unbinds it. Primary and alternate keys are both checked, so neither keeps
  // the binding.
  for (QsciCommand* c : standardCommands()->commands()) {
    for (int k : keys) {
      if (c->key() == k) c->setKey(0);
      if (c->alternateKey() == k) c->setAlternateKey(0);
    }
  }
}

// SendScintilla is not const, hence the const_cast. GETCHARACTERPOINTER makes the buffer
// contiguous, so n bytes are copied from one pointer.
std::string CodeMax::Text() const {
  auto* self = const_cast<CodeMax*>(this);
  long n = self->SendScintilla(SCI_GETLENGTH);
  const char* p = reinterpret_cast<const char*>(self->SendScintilla(SCI_GETCHARACTERPOINTER));
  return std::string(p, static_cast<size_t>(n));
}

// The length is passed, so bytes after a zero byte are kept.
void CodeMax::SetText(const std::string& bytes) {
  SendScintilla(SCI_CLEARALL);
  SendScintilla(SCI_APPENDTEXT, static_cast<unsigned long>(bytes.size()), bytes.data());
}

// Input methods are given only the caret's line, with positions in bytes from the line start,
// rather than the whole text.
QVariant CodeMax::inputMethodQuery(Qt::InputMethodQuery query) const {
  auto* self = const_cast<CodeMax*>(this);
  const long pos = self->SendScintilla(SCI_GETCURRENTPOS);
  const long line = self->SendScintilla(SCI_LINEFROMPOSITION, static_cast<unsigned long>(pos));
  const long start = self->SendScintilla(SCI_POSITIONFROMLINE, static_cast<unsigned long>(line));
  switch (query) {
    case Qt::ImCursorPosition: return static_cast<int>(pos - start);
    case Qt::ImAnchorPosition: {
      const long anchor = self->SendScintilla(SCI_GETANCHOR);
      const long end = self->SendScintilla(SCI_GETLINEENDPOSITION, static_cast<unsigned long>(line));
      // Example: the line spans 100 to 120 and the anchor is at 80, so the anchor is reported as
      // 0.
      return static_cast<int>(std::clamp(anchor, start, end) - start);
    }
    case Qt::ImSurroundingText: {
      const std::string text = GetLine(static_cast<int>(line));
      return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    }
    case Qt::ImTextBeforeCursor:
    case Qt::ImTextAfterCursor: {
      const std::string text = GetLine(static_cast<int>(line));
      const size_t at = std::min(text.size(), static_cast<size_t>(pos - start));
      const std::string part = query == Qt::ImTextBeforeCursor ? text.substr(0, at) : text.substr(at);
      return QString::fromLatin1(part.data(), static_cast<qsizetype>(part.size()));
    }
    case Qt::ImAbsolutePosition: return static_cast<int>(pos);
    default: return QsciScintilla::inputMethodQuery(query);
  }
}

void CodeMax::InsertText(const std::string& bytes) {
  // The caret stays where it was, as after the original control's insertion: a program just
  // opened shows its first line.
  long caret = SendScintilla(SCI_GETCURRENTPOS);
  // ADDTEXT moves the caret past the inserted bytes; GOTOPOS puts it back.
  SendScintilla(SCI_ADDTEXT, static_cast<unsigned long>(bytes.size()), bytes.data());
  SendScintilla(SCI_GOTOPOS, static_cast<unsigned long>(caret));
}

void CodeMax::LoadText(const std::string& bytes) {
  // Undo collection is off while loading and the undo buffer is emptied, so Undo cannot remove the
  // loaded text.
  SendScintilla(SCI_SETUNDOCOLLECTION, 0);
  InsertText(bytes);
  SendScintilla(SCI_EMPTYUNDOBUFFER);
  SendScintilla(SCI_SETUNDOCOLLECTION, 1);
}

// Returns the line without its line end, and an empty string for a line out of range.
std::string CodeMax::GetLine(int line) const {
  auto* self = const_cast<CodeMax*>(this);
  if (line < 0 || line >= LineCount()) return {};
  long start = self->SendScintilla(SCI_POSITIONFROMLINE, static_cast<unsigned long>(line));
  long end = self->SendScintilla(SCI_GETLINEENDPOSITION, static_cast<unsigned long>(line));
  const char* p = reinterpret_cast<const char*>(
      self->SendScintilla(SCI_GETRANGEPOINTER, static_cast<unsigned long>(start), end - start));
  return std::string(p, static_cast<size_t>(end - start));
}

int CodeMax::LineCount() const { return static_cast<int>(const_cast<CodeMax*>(this)->SendScintilla(SCI_GETLINECOUNT)); }

std::string CodeMax::SelText() const {
  auto* self = const_cast<CodeMax*>(this);
  long start = self->SendScintilla(SCI_GETSELECTIONSTART);
  long end = self->SendScintilla(SCI_GETSELECTIONEND);
  const char* p = reinterpret_cast<const char*>(
      self->SendScintilla(SCI_GETRANGEPOINTER, static_cast<unsigned long>(start), end - start));
  return std::string(p, static_cast<size_t>(end - start));
}

// Replaces the selection through the target, then leaves an empty selection with the caret after
// the new text.
void CodeMax::SetSelText(const std::string& bytes) {
  SendScintilla(SCI_TARGETFROMSELECTION);
  SendScintilla(SCI_REPLACETARGET, static_cast<unsigned long>(bytes.size()), bytes.data());
  long end = SendScintilla(SCI_GETTARGETEND);
  SendScintilla(SCI_SETSEL, static_cast<unsigned long>(end), end);
}

namespace {
// The dialog is made on first use. QPointer becomes null if the dialog is destroyed, and a new one
// is made the next time. An existing dialog is only brought to the front.
template <typename D>
D* ShowDialog(QPointer<D>& d, CodeMax* control) {
  if (!d) d = new D(control);
  d->show();
  d->raise();
  d->activateWindow();
  return d;
}
}  // namespace

bool CodeMax::ExecuteCmd(int command) {
  switch (command) {
    case kCmdSelectAll: selectAll(true); return true;
    case kCmdFind: {
      FindDialog* d = ShowDialog(find_, this);
      // Only a selection within one line is taken as the text to find.
      if (hasSelectedText() && !selectedText().contains('\n')) d->txtFind->setText(selectedText());
      d->txtFind->selectAll();
      d->txtFind->setFocus();
      return true;
    }
    case kCmdFindNext:
      // Nothing searched yet: ask what to find.
      if (lastFind_.isEmpty()) return ExecuteCmd(kCmdFind);
      FindNext();
      return true;
    case kCmdReplace: {
      ReplaceDialog* d = ShowDialog(replace_, this);
      if (d->txtFind->text().isEmpty()) d->txtFind->setText(lastFind_);
      d->txtFind->setFocus();
      return true;
    }
    case kCmdGotoLine: {
      GotoDialog* d = ShowDialog(goto_, this);
      int line = 0, index = 0;
      getCursorPosition(&line, &index);
      // The range is set each time, since the line count changes between uses.
      d->txtLine->setRange(1, std::max(1, LineCount()));
      d->txtLine->setValue(line + 1);
      d->txtLine->selectAll();
      d->txtLine->setFocus();
      return true;
    }
    case kCmdProperties: ShowDialog(properties_, this); return true;
    default: return false;
  }
}

bool CodeMax::Find(const QString& text, bool matchCase, bool wholeWord) {
  // The options are stored even for empty text, so Find Next then asks for text again.
  lastFind_ = text;
  lastCase_ = matchCase;
  lastWord_ = wholeWord;
  if (text.isEmpty()) return false;
  // The arguments are: not a regular expression, the given case and word options, wrapping at the
  // end, searching forward.
  return findFirst(text, false, matchCase, wholeWord, true, true);
}

bool CodeMax::FindNext() {
  if (lastFind_.isEmpty()) return false;
  return findFirst(lastFind_, false, lastCase_, lastWord_, true, true);
}

int CodeMax::ReplaceAll(const QString& text, const QString& replacement, bool matchCase, bool wholeWord) {
  lastFind_ = text;
  lastCase_ = matchCase;
  lastWord_ = wholeWord;
  if (text.isEmpty()) return 0;
  int count = 0;
  // All the replacements form one undo step.
  beginUndoAction();
  // From the top, without wrapping, so that a replacement holding the text is not found again.
  bool found = findFirst(text, false, matchCase, wholeWord, false, true, 0, 0);
  while (found) {
    replace(replacement);
    ++count;
    found = findNext();
  }
  endUndoAction();
  return count;
}

void CodeMax::GotoLine(int line) {
  // Example: with 120 lines, 500 goes to row 119 and 0 goes to row 0.
  line = std::clamp(line, 1, std::max(1, LineCount())) - 1;
  setCursorPosition(line, 0);
  ensureLineVisible(line);
  setFocus();
}

bool CodeMax::PrintContents(QsciPrinter& printer, bool selectionOnly) {
  // -1 for both ends prints the whole text; otherwise only the selected lines are printed.
  int from = -1, to = -1;
  if (selectionOnly && hasSelectedText()) {
    int fi = 0, ti = 0;
    getSelection(&from, &fi, &to, &ti);
  }
  printer.setWrapMode(QsciScintilla::WrapNone);
  return printer.printRange(this, from, to) != 0;
}

void CodeMax::RegisterLanguage(const std::string& name, const SyntaxLists& lists) { Languages()[name] = lists; }

void CodeMax::UnregisterLanguage(const std::string& name) { Languages().erase(name); }

bool CodeMax::SetLanguage(const std::string& name) {
  auto it = Languages().find(name);
  OrvaneLexer* old = lexer_;
  // An unknown name leaves no lexer and returns false.
  lexer_ = it == Languages().end() ? nullptr : new OrvaneLexer(it->second, this);
  setLexer(lexer_);
  // The old lexer is deleted only after setLexer has replaced it, so the control never holds a
  // deleted lexer.
  delete old;
  // The margin keeps its own colours whatever the lexer.
  setMarginLineNumbers(0, true);
  // Wide enough for five digits.
  setMarginWidth(0, "00000");
  setMarginsForegroundColor(ToColor(kLineNumberColour));
  setMarginsBackgroundColor(ToColor(kLineNumberBackground));
  setMarginsFont(EditorFont());
  return lexer_ != nullptr;
}

}  // namespace penlow
