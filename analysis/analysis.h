// The analysis of one BASIC program: its blocks, symbols and problems, from its text alone.
// No toolkit and no I/O: the editor's windows, `penlow --check` and a language server are
// fronts over these functions.
//
// Positions: lines and columns count from 0; a column is a byte offset in its line (lines end
// at LF, CR LF or CR, as the editor control counts them). Messages that name another line name
// it from 1, as a person reads line numbers.
//
// Analyze reads the program through the BASIC front end (basic/tree.h), the one reader the
// compiler shares, and keeps no state, so a front re-runs it on each change, on any thread: a
// Vocabulary is only read once made. The line lexer (analysis/lexer.h) serves a front that
// wants the tokens of one line.
#pragma once

#include <optional>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/lexer.h"
#include "analysis/vocabulary.h"
#include "basic/lexer.h"
#include "basic/profile.h"

namespace penlow::analysis {

struct Options {
  ServerKind kind = ServerKind::kOrvane;
  // A dialect flavour's rules ("orvane-p"); null: the kind's own profile.
  const basic::Profile* profile = nullptr;
  // An include item read on its own: jump targets and block ends may be its includers'.
  bool fragment = false;
  // The labels of the program's included items when every one was found (jumps to other names
  // are then reported); unset when the includes are not known.
  std::optional<std::vector<std::string>> included_labels;
};

// The front end's profile for these options, and what its lexer reads as comments and strings.
const basic::Profile& ProfileFor(const Options& options);
basic::Lexicon LexiconOf(const Vocabulary& vocabulary);

struct Span {
  int line = 0;
  int column = 0;
  int length = 0;
  bool operator==(const Span&) const = default;
};

enum class Severity { kError, kWarning };

struct Problem {
  Span where;
  Severity severity = Severity::kError;
  std::string message;
};

// A label: numeric or a name, written with a colon or (alone on its line) without one.
struct Label {
  std::string name;
  Span where;
  bool colon = false;
  int gosubs = 0;  // GOSUB (and ON ... GOSUB) statements naming it: an internal subroutine
  int gotos = 0;   // GOTO, GO TO and RETURN TO naming it
};

enum class JumpKind { kGosub, kGoto, kReturnTo };

struct Jump {
  JumpKind kind;
  std::string target;  // as written, without a colon
  Span where;          // of the target
};

enum class CallKind { kCall, kChain, kEnter, kExecute, kPerform };

// A statement that runs another program or a command.
struct ExternalCall {
  CallKind kind;
  // CALL and ENTER: the subroutine's name as written (with a leading * or ! of a catalogued
  // name); CHAIN, EXECUTE and PERFORM: the command text of a literal string. Empty when the
  // statement names it through a variable.
  std::string target;
  std::string variable;  // CALL @VAR, ENTER @VAR, EXECUTE CMD: the variable holding the name
  Span where;            // of the name, string or variable
};

struct Include {
  std::string statement;  // $INCLUDE, $INSERT or INCLUDE as written
  std::string file;       // empty: the program's own file
  std::string item;
  Span where;  // of the item name
};

enum class SymbolKind {
  kProgram,       // the name of a PROGRAM, SUBROUTINE or FUNCTION header
  kArgument,      // of that header
  kFunction,      // DEFFUN
  kCommon,        // COMMON
  kArray,         // DIM
  kEquate,        // EQU, EQUATE
  kFileVariable,  // OPEN ... TO, OPENSEQ ... TO
  kVariable,      // assigned, read into, a FOR variable, SETTING, INPUT
};

// A place where a name is declared or given a value, in text order (a name assigned ten times
// is listed ten times; the first is its definition).
struct Symbol {
  std::string name;
  SymbolKind kind;
  Span where;
};

enum class BlockKind { kClause, kCase, kFor, kLoop, kTransaction };

// A block from the line that opens it to the line that closes it (-1 while open). Clause
// blocks are what THEN, ELSE, LOCKED and ON ERROR at the end of a statement open up to their
// END; "END ELSE" closes one and opens the next on the same line.
struct Block {
  BlockKind kind;
  int start_line = 0;
  int end_line = -1;
};

struct Analysis {
  ServerKind kind = ServerKind::kOrvane;
  int line_count = 0;
  std::vector<Label> labels;  // in text order
  std::vector<Jump> jumps;
  std::vector<ExternalCall> calls;
  std::vector<Include> includes;
  std::vector<Symbol> symbols;
  std::vector<Block> blocks;      // in order of their opening line
  std::vector<Problem> problems;  // by line, then column
  // Lines that go on with the statement of the line before, with the lexer's state on entry.
  std::vector<std::pair<int, LexState>> continued_lines;

  // The label of that name: written alike, else case-blind; null when there is none.
  const Label* FindLabel(std::string_view name) const;
  // The lexer's state at the start of a line.
  LexState EntryState(int line) const;
};

Analysis Analyze(std::string_view text, const Vocabulary& vocabulary, const Options& options = {});

// Whether a program's names mark it as an include item when nothing says which programs include
// it: a file (or folder) named for includes (INCLUDE, INCLUDES, INC, INSERT, EQUATES, COPY, or
// such a word with a suffix, as in INCLUDE.BP), or an item with an include's extension (.H, .INC,
// .INCL, .INCLUDE, .INS, .EQU, .EQUATES, _INC, _H). Case-blind.
bool LooksLikeIncludeItem(std::string_view file, std::string_view item);

}  // namespace penlow::analysis
