// The editor control: an adapter over QScintilla that offers the members the editor windows
// use (Text, InsertText, GetLine, LineCount, SelText, the clipboard, undo, ExecuteCmd with the
// control's command numbers, PrintContents) and the "Orvane" language registration; its find,
// replace, go-to-line and settings dialogs are in code_dialogs.h. Text crosses it as ANSI bytes, exactly as read from
// the server: the control is kept in its one-byte mode so that every byte survives.
#pragma once

#include "analysis/queries.h"
#include "editor/core/problems.h"
#include "editor/core/syntax.h"

#include "editor/ui/code_dialogs.h"

#include <Qsci/qscilexercustom.h>

#include <QPointer>

#include <string>
#include <vector>

class QsciPrinter;

namespace penlow {

// The control's command numbers that the editor executes.
enum CodeMaxCommand {
  kCmdGotoLine = 168,
  kCmdReplace = 169,
  kCmdFindNext = 176,
  kCmdFind = 178,
  kCmdSelectAll = 137,
  kCmdProperties = 224,
};

// Colours a document line by line with a Language; each line is styled on its own, so an edit
// restyles only from its line to what is shown.
class OrvaneLexer : public QsciLexerCustom {
  Q_OBJECT
 public:
  OrvaneLexer(const SyntaxLists& lists, QObject* parent = nullptr);
  const char* language() const override;
  QString description(int style) const override;
  QColor defaultColor(int style) const override;
  QColor defaultPaper(int style) const override;
  QFont defaultFont(int style) const override;
  void styleText(int start, int end) override;

 private:
  Language language_;
  std::string all_;
};

class CodeMax : public DialogControl {
  Q_OBJECT
 public:
  explicit CodeMax(QWidget* parent = nullptr);
  ~CodeMax() override;

  std::string Text() const;
  void SetText(const std::string& bytes);
  // Inserts at the caret, which stays before the text.
  void InsertText(const std::string& bytes);
  // InsertText for a window's first text (a program just read): no Undo step takes it back,
  // and the undo history keeps no copy of it.
  void LoadText(const std::string& bytes);
  // Line i (from 0) without its line end.
  std::string GetLine(int line) const;
  int LineCount() const;
  std::string SelText() const;
  void SetSelText(const std::string& bytes);
  void Cut() { cut(); }
  void Copy() { copy(); }
  void Paste() { paste(); }
  void Undo() { undo(); }
  void Redo() { redo(); }
  // Runs one of the control's commands; false for a number it does not know.
  bool ExecuteCmd(int command);
  // The control's own printing, in colour without wrapping: with selectionOnly and text
  // selected, the selected lines, else everything. False when the printer failed.
  bool PrintContents(QsciPrinter& printer, bool selectionOnly = false);

  // The language registry is shared by every control, as the original control's is: the last
  // registration of a name wins, and a control takes it when its language is set.
  static void RegisterLanguage(const std::string& name, const SyntaxLists& lists);
  static void UnregisterLanguage(const std::string& name);
  // False when no such language is registered (the text is then shown plain).
  bool SetLanguage(const std::string& name);
  OrvaneLexer* Lexer() const { return lexer_; }

  // Searching: from the caret forward, wrapping at the end.
  bool Find(const QString& text, bool matchCase, bool wholeWord) override;
  bool FindNext() override;
  int ReplaceAll(const QString& text, const QString& replacement, bool matchCase, bool wholeWord) override;
  void GotoLine(int line) override;  // from 1

  // Byte positions of the text and (line, column) pairs, both from 0 (columns count bytes).
  int PositionAt(int line, int column);
  analysis::Position LineColumnAt(int position);
  // Selects a span and shows its line.
  void SelectSpan(int line, int column, int length);

  // The fold margin's levels, one for each line of the text.
  void SetFoldLevels(const std::vector<analysis::FoldLine>& lines);
  // Underlines problems in the text: a span, or the line's text when it has none.
  void MarkProblems(const std::vector<ProblemEntry>& problems);
  // The completion list at the caret for the typed prefix before it, in the order given.
  void ShowCompletion(int prefixLength, const std::vector<analysis::CompletionItem>& items);
  // The entry chosen in the open completion list (empty without one).
  std::string CompletionChosen();
  // A one-line tip at a position.
  void ShowTip(int position, const std::string& bytes);

  FindDialog* findDialog() const { return find_; }
  ReplaceDialog* replaceDialog() const { return replace_; }
  GotoDialog* gotoDialog() const { return goto_; }
  PropertiesDialog* propertiesDialog() const { return properties_; }

 signals:
  // The text changed; the selection or caret moved.
  void Change();
  void SelChange();
  // Ctrl+click on the text, at a line and column: the definition of what is there is wanted.
  void DefinitionClicked(int line, int column);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  // Input methods are told about the caret's line, not its paragraph: a program without blank
  // lines is one paragraph, and the control would hand over all of it at every repaint.
  QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

 private:
  void RemoveHotKeys();
  void ShowMarksAsNames();

  OrvaneLexer* lexer_ = nullptr;
  int errorIndicator_ = -1;
  int warningIndicator_ = -1;
  QString lastFind_;
  bool lastCase_ = false, lastWord_ = false;
  QPointer<FindDialog> find_;
  QPointer<ReplaceDialog> replace_;
  QPointer<GotoDialog> goto_;
  QPointer<PropertiesDialog> properties_;
};

}  // namespace penlow
