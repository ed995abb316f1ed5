/*
 * The Cell and Same overrides behind the Outline, Problems and References docks. EntryTable::data
 * passes each view query to Cell with the entry, column and role, and Cell answers with display
 * text, right alignment for number columns, a tooltip or a severity icon. SetEntries uses Same to
 * decide which entries keep their rows. Positions held from 0 are shown from 1.
 */
#include "editor/ui/code_models.h"

#include "editor/ui/text.h"

#include <QApplication>
#include <QStyle>

namespace penlow {

namespace {

// Labels and subroutines have fixed kind words; any other kind shows its own detail text in the
// Kind column.
QString KindText(const analysis::OutlineEntry& e) {
  switch (e.kind) {
    case analysis::OutlineKind::kLabel: return "Label";
    case analysis::OutlineKind::kSubroutine: return "Subroutine";
    default: return ToQ(e.detail);
  }
}

}  // namespace

OutlineTable::OutlineTable(QObject* parent) : EntryTable({"Name", "Kind", "Calls", "Line"}, parent) {}

QVariant OutlineTable::Cell(const analysis::OutlineEntry& e, int column, int role) const {
  if (role == Qt::TextAlignmentRole && (column == 2 || column == 3)) return QVariant(Qt::AlignRight | Qt::AlignVCenter);
  // For example, a subroutine named X that is called 3 times shows "GOSUB X: 3 calls".
  if (role == Qt::ToolTipRole && e.kind == analysis::OutlineKind::kSubroutine)
    return QString("GOSUB %1: %2 calls").arg(ToQ(e.name)).arg(e.calls);
  // Any other role gets an empty QVariant, which a view takes as no data.
  if (role != Qt::DisplayRole) return {};
  switch (column) {
    case 0: return ToQ(e.name);
    case 1: return KindText(e);
    // Includes name no caller; a label that nothing jumps to shows its 0.
    case 2: return e.kind == analysis::OutlineKind::kInclude ? QVariant() : QVariant(e.calls);
    case 3: return e.where.line + 1;
    default: return {};
  }
}

bool OutlineTable::Same(const analysis::OutlineEntry& a, const analysis::OutlineEntry& b) const {
  // Calls and position are left out, so an entry that moved or gained callers keeps its row and
  // only has its cells refreshed.
  return a.kind == b.kind && a.name == b.name && a.detail == b.detail;
}

ProblemTable::ProblemTable(QObject* parent) : EntryTable({"", "Line", "Message", "From"}, parent) {}

QVariant ProblemTable::Cell(const ProblemEntry& e, int column, int role) const {
  // Any severity other than kError is shown as a warning, in the icon and in the text.
  const bool error = e.severity == analysis::Severity::kError;
  if (role == Qt::DecorationRole && column == 0)
    return QApplication::style()->standardIcon(error ? QStyle::SP_MessageBoxCritical : QStyle::SP_MessageBoxWarning);
  if (role == Qt::TextAlignmentRole && column == 1) return QVariant(Qt::AlignRight | Qt::AlignVCenter);
  // The column is known only for what the checker finds; the compiler names a line.
  if (role == Qt::ToolTipRole && column == 1 && e.length > 0)
    return QString("Line %1, column %2").arg(e.line + 1).arg(e.column + 1);
  if (role != Qt::DisplayRole) return {};
  switch (column) {
    case 0: return error ? "Error" : "Warning";
    case 1: return e.line + 1;
    case 2: return ToQ(e.message);
    case 3: return e.source == ProblemSource::kCompile ? "Compile" : "Check";
    default: return {};
  }
}

bool ProblemTable::Same(const ProblemEntry& a, const ProblemEntry& b) const {
  // Line and column are not compared, so a problem keeps its row while lines are typed above it.
  return a.severity == b.severity && a.message == b.message && a.source == b.source;
}

ReferenceTable::ReferenceTable(QObject* parent) : EntryTable({"Program", "Line", "Text"}, parent) {}

QVariant ReferenceTable::Cell(const AccountReference& e, int column, int role) const {
  if (role == Qt::TextAlignmentRole && column == 1) return QVariant(Qt::AlignRight | Qt::AlignVCenter);
  if (role != Qt::DisplayRole) return {};
  switch (column) {
    // With a file the column reads file/program (file "A", program "B" gives "A/B"); with an empty
    // file it shows the program alone.
    case 0: return ToQ(e.file.empty() ? e.program : e.file + "/" + e.program);
    case 1: return e.where.line + 1;
    case 2: return ToQ(e.text).trimmed();
    default: return {};
  }
}

bool ReferenceTable::Same(const AccountReference& a, const AccountReference& b) const {
  // Unlike the other tables, position is part of a reference's identity, so two references in one
  // program on different lines are separate rows.
  return a.file == b.file && a.program == b.program && a.where == b.where;
}

}  // namespace penlow
