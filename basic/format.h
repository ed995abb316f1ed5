// Re-indentation by the syntax tree: each line that starts a statement is indented by the depth
// of the blocks around it. Only the blanks at a line's start change: the text of every line,
// its comments and strings, and its line end stay as they are.
#pragma once

#include <string>

#include "basic/tree.h"

namespace penlow::basic {

struct FormatStyle {
  int margin = 0;              // columns before a statement at the outer level
  int indent = 3;              // columns per block level
  bool keep_labels = true;     // a line that starts with a label is kept as written
  bool keep_comments = false;  // a comment line is kept as written (else indented as a statement)
};

struct Formatted {
  std::string text;
  int lines = 0;
  int changed = 0;  // lines whose indentation changed
};

// Lines the tree cannot place are kept as written: lines that go on with the statement before
// them, the branch of a #ELSE, and lines inside a string the line end cut.
Formatted Format(const Tree& tree, const FormatStyle& style);

}  // namespace penlow::basic
