// The BASIC analysis engine on any program text: analysis, outline, folds, and the queries at
// positions, with the spans it gives checked against the lines they point into.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/analysis.h"
#include "analysis/hover.h"
#include "analysis/queries.h"

namespace an = penlow::analysis;

namespace {

const an::Vocabulary& Words() {
  // Built once and reused for every input, so each run measures only the analysis.
  static const an::Vocabulary v(
      "*\n!\nREM", "\"\n'\n\\",
      "CALL\nCASE\nELSE\nEND\nFOR\nGOSUB\nIF\nLOOP\nNEXT\nPRINT\nREAD\nREPEAT\nTHEN\nTO\nUNTIL");
  return v;
}

void Check(bool ok) {
  // A trap stops the process in every build, unlike assert, so the fuzzer records the input as a
  // crash.
  if (!ok) __builtin_trap();
}

// A span must point into an existing line and end no later than that line's end. For a line "ab",
// column 2 with length 0 passes; column 1 with length 2 fails.
void CheckSpan(const std::vector<std::string_view>& lines, const an::Span& s) {
  Check(s.line >= 0 && static_cast<size_t>(s.line) < lines.size());
  Check(s.column >= 0 && s.length >= 0 &&
        static_cast<size_t>(s.column + s.length) <= lines[static_cast<size_t>(s.line)].size());
}

}  // namespace

// Checks that the line count agrees with SplitLines, every span fits its line, each block is open
// (-1) or ends in order inside the text, and there is one fold entry per line; Outline and the
// hover results are only run, not checked.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string_view> lines = an::SplitLines(text);
  an::Analysis a = an::Analyze(text, Words());
  Check(a.line_count == static_cast<int>(lines.size()));
  for (const an::Problem& p : a.problems) CheckSpan(lines, p.where);
  for (const an::Label& l : a.labels) CheckSpan(lines, l.where);
  for (const an::Jump& j : a.jumps) CheckSpan(lines, j.where);
  for (const an::Symbol& s : a.symbols) CheckSpan(lines, s.where);
  for (const an::Include& i : a.includes) CheckSpan(lines, i.where);
  for (const an::Block& b : a.blocks)
    Check(b.end_line == -1 || (b.start_line <= b.end_line && b.end_line < a.line_count));
  Check(an::FoldLines(a).size() == lines.size());
  (void)an::Outline(a);
  const an::HoverTable hover(text);
  // Positions on the first and middle lines, and past the end.
  const int count = static_cast<int>(lines.size());
  // count itself is past the last line, where the width is taken as 0.
  for (int n : {0, count / 2, count}) {
    const int width = n < count ? static_cast<int>(lines[static_cast<size_t>(n)].size()) : 0;
    // The first third of the line and its end; a 9-character line gives columns 3 and 9.
    for (int column : {width / 3, width}) {
      const an::Position p{n, column};
      an::Completion c = an::CompleteAt(text, a, Words(), p, {"PROG"});
      // The completion must start at or before the queried column, never after it.
      Check(c.column >= 0 && c.column <= column);
      if (std::optional<an::NameRef> name = an::NameAt(text, a, Words(), p)) {
        (void)an::DefinitionOf(a, *name);
        for (const an::Span& s : an::FindReferences(text, Words(), *name)) CheckSpan(lines, s);
      }
      (void)an::HoverAt(text, a, Words(), hover, p);
    }
  }
  return 0;
}
