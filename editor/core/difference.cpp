/*
 * Splits both texts into lines and lets the dtl library compute an edit script between them. It
 * walks that script into side-by-side rows, buffering removals and additions so that a run of both
 * pairs up as changed rows.
 */
#include "editor/core/difference.h"

#include <dtl/dtl.hpp>

namespace penlow {

namespace {

std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    lines.emplace_back(text.substr(start, end - start));
    // CR LF counts as one break, and a lone CR or LF as one each. A final break adds no empty
    // line, so "a" CR LF "b" LF gives a and b, while a LF LF b gives a, an empty line, and b.
    start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
  }
  return lines;
}

}  // namespace

std::vector<DiffRow> SideBySide(std::string_view left, std::string_view right) {
  const std::vector<std::string> a = Lines(left), b = Lines(right);
  dtl::Diff<std::string, std::vector<std::string>> diff(a, b);
  diff.compose();
  std::vector<DiffRow> rows;
  std::vector<DiffRow> removed, added;
  // With three removed and one added buffered, the first pair becomes one changed row and the two
  // leftover removed rows follow. Leftover added rows come after any leftover removed ones.
  auto flush = [&] {
    size_t pairs = std::min(removed.size(), added.size());
    for (size_t i = 0; i < pairs; ++i) {
      DiffRow r;
      r.kind = DiffRow::kChanged;
      r.leftLine = removed[i].leftLine;
      r.left = std::move(removed[i].left);
      r.rightLine = added[i].rightLine;
      r.right = std::move(added[i].right);
      rows.push_back(std::move(r));
    }
    for (size_t i = pairs; i < removed.size(); ++i) rows.push_back(std::move(removed[i]));
    for (size_t i = pairs; i < added.size(); ++i) rows.push_back(std::move(added[i]));
    removed.clear();
    added.clear();
  };
  for (const auto& [line, info] : diff.getSes().getSequence()) {
    DiffRow r;
    if (info.type == dtl::SES_COMMON) {
      flush();
      r.kind = DiffRow::kSame;
      // dtl numbers lines from 1, and the rows use 0-based numbers.
      r.leftLine = static_cast<int>(info.beforeIdx - 1);
      r.rightLine = static_cast<int>(info.afterIdx - 1);
      r.left = r.right = line;
      rows.push_back(std::move(r));
    } else if (info.type == dtl::SES_DELETE) {
      r.kind = DiffRow::kRemoved;
      r.leftLine = static_cast<int>(info.beforeIdx - 1);
      r.left = line;
      removed.push_back(std::move(r));
    } else {
      r.kind = DiffRow::kAdded;
      r.rightLine = static_cast<int>(info.afterIdx - 1);
      r.right = line;
      added.push_back(std::move(r));
    }
  }
  flush();
  return rows;
}

// Because a final break adds no line, "a" and "a" followed by LF also count as the same.
bool SameLines(std::string_view left, std::string_view right) { return Lines(left) == Lines(right); }

}  // namespace penlow
