// The development server's BASIC: the compiler's check through the BASIC front end, its error
// listing and object record, and its own re-indentation. Pure functions over program text; the
// command layer turns them into compiler output and records.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "basic/profile.h"

namespace devserver::basic {

struct Diagnostic {
  int line = 0;         // 1-based line of the program
  std::string message;  // what is wrong, in a compiler's words
};

struct CheckResult {
  int lines = 0;
  int statements = 0;
  std::vector<Diagnostic> errors;  // in line order
  std::vector<std::string> labels;
  bool ok() const { return errors.empty(); }
};

// Lines end with LF, CR LF or the field mark 0xFE (how programs are stored as records).
std::vector<std::string_view> split_lines(std::string_view program);

// The program read by the BASIC front end the editor's checker shares, under a dialect's rules
// (null: the lenient Orvane profile): what one accepts, the other does.
CheckResult check(std::string_view program, const penlow::basic::Profile* profile = nullptr);

// The rules a compile follows: an Orvane account's flavour ("GANTH", "REALITY", ... as the
// BASIC command's +$ option names it), a Vondrel account's BASICTYPE (U, P, R or M).
const penlow::basic::Profile& orvane_profile(std::string_view flavour);
const penlow::basic::Profile& vondrel_profile(std::string_view basic_type);

// The compiler's listing of the errors: for each, the line as "0012 text", then
// "*** Error line 12: message".
std::vector<std::string> error_listing(std::string_view program, const CheckResult& check);

// The compiled form kept where the account keeps object code: a small record of our own that
// names the program and holds its statements without comments, one per field.
std::string object_code(std::string_view program, std::string_view name);

struct FormatResult {
  std::string text;  // same line breaks as the input
  int lines = 0;
  int changed = 0;  // lines whose indentation changed
};

// Re-indents every statement line by its block depth: `margin` spaces, then `indent` per level.
// Label lines, blank lines and the text inside lines are kept as they are.
FormatResult format(std::string_view program, int margin = 0, int indent = 3);

}  // namespace devserver::basic
