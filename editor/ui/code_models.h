// The tables of the frame's Outline, Problems and References docks. A new list replaces the
// rows that differ only, so that a dock following the typing keeps its scroll position and
// selection, and its view repaints just what it shows.
#pragma once

#include "analysis/queries.h"
#include "editor/core/code_navigation.h"
#include "editor/core/problems.h"

#include <QAbstractTableModel>
#include <QStringList>

#include <vector>

namespace penlow {

template <typename Entry>
class EntryTable : public QAbstractTableModel {
 public:
  explicit EntryTable(QStringList headers, QObject* parent = nullptr)
      : QAbstractTableModel(parent), headers_(std::move(headers)) {}

  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
  }
  int columnCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(headers_.size());
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < headers_.size())
      return headers_[section];
    return {};
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    return Cell(rows_[static_cast<size_t>(index.row())], index.column(), role);
  }

  const std::vector<Entry>& entries() const { return rows_; }
  const Entry& at(int row) const { return rows_.at(static_cast<size_t>(row)); }

  // Rows that are the same entry before and after (Same) at the start and the end are kept,
  // with their cells refreshed; the rest in between is removed and inserted.
  void SetEntries(std::vector<Entry> rows) {
    const size_t old = rows_.size(), now = rows.size();
    size_t head = 0;
    while (head < old && head < now && Same(rows_[head], rows[head])) ++head;
    size_t tail = 0;
    while (tail < old - head && tail < now - head && Same(rows_[old - 1 - tail], rows[now - 1 - tail])) ++tail;
    if (old - head - tail > 0) {
      beginRemoveRows({}, static_cast<int>(head), static_cast<int>(old - tail - 1));
      rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(head),
                  rows_.begin() + static_cast<std::ptrdiff_t>(old - tail));
      endRemoveRows();
    }
    if (now - head - tail > 0) {
      beginInsertRows({}, static_cast<int>(head), static_cast<int>(now - tail - 1));
      rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(head), rows.begin() + static_cast<std::ptrdiff_t>(head),
                   rows.begin() + static_cast<std::ptrdiff_t>(now - tail));
      endInsertRows();
    }
    rows_ = std::move(rows);
    if (!rows_.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
  }

 protected:
  virtual QVariant Cell(const Entry& entry, int column, int role) const = 0;
  // The same entry, wherever it is now and whatever its counts.
  virtual bool Same(const Entry& a, const Entry& b) const = 0;

 private:
  QStringList headers_;
  std::vector<Entry> rows_;
};

class OutlineTable : public EntryTable<analysis::OutlineEntry> {
 public:
  explicit OutlineTable(QObject* parent = nullptr);

 protected:
  QVariant Cell(const analysis::OutlineEntry& e, int column, int role) const override;
  bool Same(const analysis::OutlineEntry& a, const analysis::OutlineEntry& b) const override;
};

class ProblemTable : public EntryTable<ProblemEntry> {
 public:
  explicit ProblemTable(QObject* parent = nullptr);

 protected:
  QVariant Cell(const ProblemEntry& e, int column, int role) const override;
  bool Same(const ProblemEntry& a, const ProblemEntry& b) const override;
};

class ReferenceTable : public EntryTable<AccountReference> {
 public:
  explicit ReferenceTable(QObject* parent = nullptr);

 protected:
  QVariant Cell(const AccountReference& e, int column, int role) const override;
  bool Same(const AccountReference& a, const AccountReference& b) const override;
};

}  // namespace penlow
