// Two texts side by side, line by line: what the compare and local-history windows show.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace penlow {

struct DiffRow {
  enum Kind { kSame, kChanged, kRemoved, kAdded };
  Kind kind = kSame;
  // 0-based line numbers; -1 where the side has no line in this row.
  int leftLine = -1;
  int rightLine = -1;
  std::string left;
  std::string right;
};

// The lines of left against those of right (CR LF, LF or CR end a line). A run of removed lines
// followed by added ones pairs up as changed rows, as a side-by-side view shows them.
std::vector<DiffRow> SideBySide(std::string_view left, std::string_view right);

// True when the texts differ only in how their lines end.
bool SameLines(std::string_view left, std::string_view right);

}  // namespace penlow
