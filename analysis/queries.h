// What the fronts ask of an analysed program: the outline, the definition and references of
// the name at a position, completion candidates, fold levels. Each takes the text the analysis
// was made from; positions are 0-based lines and byte columns (analysis/analysis.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/analysis.h"
#include "analysis/lexer.h"
#include "analysis/vocabulary.h"

namespace penlow::analysis {

struct Position {
  int line = 0;
  int column = 0;
};

// The token under a position (a position just after a name counts as on it, as a cursor at the
// end of a typed word is), with the text of its line.
struct TokenAtPosition {
  Token token;
  std::string_view line;
  std::string_view text() const {
    return line.substr(static_cast<size_t>(token.column), static_cast<size_t>(token.length));
  }
};
std::optional<TokenAtPosition> TokenAt(std::string_view text, const Analysis& analysis, const Vocabulary& vocabulary,
                                       Position position);

// ---- Outline ----

enum class OutlineKind { kLabel, kSubroutine, kInclude, kExternalCall };

struct OutlineEntry {
  OutlineKind kind;
  std::string name;    // label; included item ("FILE ITEM" when a file is named); called program
  std::string detail;  // the statement: GOSUB or GOTO for labels, $INCLUDE..., CALL, CHAIN...
  Span where;          // where a click goes
  int calls = 0;       // labels: the jumps naming it; external calls: statements naming it
  // The entry's last line: a label's code runs up to the next label, or to the program's end.
  int last_line = where.line;
};

// Labels (kSubroutine when a GOSUB names one) and includes in text order, then each called
// program once, at its first call. Calls through a variable are listed by the variable.
std::vector<OutlineEntry> Outline(const Analysis& analysis);

// ---- Definition and references ----

enum class NameKind { kLabel, kVariable, kProgram, kInclude };

// A name a front can look up: in this program (labels, variables), or elsewhere (a program a
// CALL, CHAIN or ENTER names, an included item with its file).
struct NameRef {
  NameKind kind;
  std::string name;
  std::string file;                 // kInclude: the include's file, empty for the program's own
  CallKind call = CallKind::kCall;  // kProgram: the statement naming it
};

std::optional<NameRef> NameAt(std::string_view text, const Analysis& analysis, const Vocabulary& vocabulary,
                              Position position);

// Where a label or variable is defined in this program: the label, else the first declaration
// or assignment. Program and include names have no place here (a front opens them).
std::optional<Span> DefinitionOf(const Analysis& analysis, const NameRef& name);

// Every place the name occurs in a program's text, in text order: a label's definitions and
// the jumps to it; a variable's every use in code (not in strings or comments); a program's
// CALL, CHAIN and ENTER statements and a header declaring it. Names compare case-blind, as
// the servers read keywords; program names compare exactly, as the file's record ids do.
// Works on any program of an account: a text that does not contain the name is not lexed.
// The items a program's $INCLUDE, $INSERT and INCLUDE statements name, as written (without their
// file); read by tokens a line at a time, for a front that scans many programs.
std::vector<std::string> IncludedItems(std::string_view text, const Vocabulary& vocabulary,
                                       const Options& options = {});

std::vector<Span> FindReferences(std::string_view text, const Vocabulary& vocabulary, const NameRef& name,
                                 const Options& options = {});

// ---- Completion ----

enum class CompletionKind { kKeyword, kLabel, kVariable, kProgram };

struct CompletionItem {
  std::string text;
  CompletionKind kind;
  bool operator==(const CompletionItem&) const = default;
};

struct Completion {
  int column = 0;                     // where the typed prefix starts: the candidates replace column..position
  std::string prefix;                 // as typed
  std::vector<CompletionItem> items;  // those starting with the prefix (case-blind), sorted
};

// After GOSUB, GOTO, GO TO, RETURN TO and in ON ... GOSUB lists: the labels. After CALL and
// ENTER: the program names the front supplies. Elsewhere in code: variables, then keywords.
// Nothing inside a string or a comment.
Completion CompleteAt(std::string_view text, const Analysis& analysis, const Vocabulary& vocabulary, Position position,
                      const std::vector<std::string>& program_names = {});

// ---- Folding ----

// A line's depth among the blocks (a block's inner lines are one deeper than its opening and
// closing lines, so END and END ELSE stay in sight when a block is folded) and whether a fold
// starts at it.
struct FoldLine {
  int level = 0;
  bool header = false;
  bool operator==(const FoldLine&) const = default;
};
std::vector<FoldLine> FoldLines(const Analysis& analysis);

}  // namespace penlow::analysis
