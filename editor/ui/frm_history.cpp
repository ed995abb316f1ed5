/*
 * Shows two texts side by side, line against line, and builds three dialogs on that view. The
 * first compares a window with the server's copy before overwriting it. The second lists local
 * copies that saves replaced and can restore one. The third reopens or discards programs left
 * unsaved when the editor ended. DiffView keeps the rows made by SideBySide, and its table model
 * only points at them. The dialogs report choices through accept/reject or through the callbacks
 * they are given.
 */
#include "editor/ui/frm_history.h"

#include "editor/ui/text.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>

#include <chrono>
#include <filesystem>

namespace penlow {

namespace {

// Four columns: left line number, left text, right line number, right text. It does not own the
// rows; they belong to the DiffView and must stay in place until the next Set.
class DiffModel final : public QAbstractTableModel {
 public:
  explicit DiffModel(QObject* parent) : QAbstractTableModel(parent) {}
  void Set(const std::vector<DiffRow>* rows, QString left, QString right) {
    // The reset brackets the swap so attached views drop cached rows and query everything again.
    beginResetModel();
    rows_ = rows;
    left_ = std::move(left);
    right_ = std::move(right);
    endResetModel();
  }
  int rowCount(const QModelIndex& parent) const override {
    return parent.isValid() || rows_ == nullptr ? 0 : static_cast<int>(rows_->size());
  }
  int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : 4; }
  QVariant data(const QModelIndex& index, int role) const override {
    const DiffRow& r = (*rows_)[static_cast<size_t>(index.row())];
    // Columns 0 and 1 are the left text, columns 2 and 3 the right.
    const bool leftSide = index.column() < 2;
    if (role == Qt::DisplayRole) {
      const int line = leftSide ? r.leftLine : r.rightLine;
      // Even columns hold line numbers, shown from 1 (leftLine 0 displays 1). A negative number
      // means that side has no line in this row, as on the left of an added row, so the cell stays
      // blank.
      if (index.column() % 2 == 0) return line < 0 ? QVariant() : QVariant(line + 1);
      return ToQ(leftSide ? r.left : r.right);
    }
    if (role == Qt::BackgroundRole) {
      switch (r.kind) {
        case DiffRow::kSame: return QVariant();
        case DiffRow::kChanged: return QColor(255, 243, 205);
        // The side without the line gets a neutral grey, so a removed line reads red on the left
        // and grey on the right.
        case DiffRow::kRemoved: return leftSide ? QColor(255, 220, 220) : QColor(240, 240, 240);
        case DiffRow::kAdded: return leftSide ? QColor(240, 240, 240) : QColor(215, 245, 215);
      }
    }
    if (role == Qt::TextAlignmentRole && index.column() % 2 == 0) return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    return QVariant();
  }
  QVariant headerData(int section, Qt::Orientation o, int role) const override {
    if (o != Qt::Horizontal || role != Qt::DisplayRole) return QVariant();
    // Only the text columns carry the titles given to Set; both number columns say "Line".
    if (section == 1) return left_;
    if (section == 3) return right_;
    return QStringLiteral("Line");
  }

 private:
  const std::vector<DiffRow>* rows_ = nullptr;
  QString left_, right_;
};

// Whole milliseconds since the epoch, shown in local time.
QString When(std::chrono::system_clock::time_point t) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  return QDateTime::fromMSecsSinceEpoch(ms).toString("yyyy-MM-dd HH:mm:ss");
}

}  // namespace

// A fixed-width font keeps text columns aligned, and rows are only as tall as one line of it.
// Cells are read-only and whole rows are selected.
DiffView::DiffView(QWidget* parent) : QWidget(parent) {
  table = new QTableView(this);
  table->setObjectName("tblDifference");
  table->setModel(new DiffModel(table));
  table->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  table->verticalHeader()->hide();
  table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 4);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setShowGrid(false);
  table->setWordWrap(false);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(table);
}

void DiffView::SetTexts(const std::string& left, const std::string& right, const QString& leftTitle,
                        const QString& rightTitle) {
  // The rows are replaced before the model is pointed at them, so the model never refers to a
  // stale vector.
  rows_ = SideBySide(left, right);
  static_cast<DiffModel*>(table->model())->Set(&rows_, leftTitle, rightTitle);
  QHeaderView* h = table->horizontalHeader();
  // Number columns fit their contents; the two text columns share the remaining width equally.
  h->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  h->setSectionResizeMode(1, QHeaderView::Stretch);
  h->setSectionResizeMode(2, QHeaderView::ResizeToContents);
  h->setSectionResizeMode(3, QHeaderView::Stretch);
  // Straight to the first difference.
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].kind == DiffRow::kSame) continue;
    // If every row is the same, nothing is scrolled.
    table->scrollTo(table->model()->index(static_cast<int>(i), 1), QAbstractItemView::PositionAtCenter);
    break;
  }
}

// accept means the window's text should overwrite the server's; reject leaves both unchanged.
frmCompare::frmCompare(const QString& program, const std::string& windowText, const std::string& serverText,
                       bool deleted, QWidget* parent)
    : QDialog(parent) {
  setObjectName("frmCompare");
  setWindowTitle("Compare with Server - " + program);
  auto* layout = new QVBoxLayout(this);
  auto* says = new QLabel(deleted ? "The program has been deleted on the server since it was read. Save this window's "
                                    "text to write it again, or cancel."
                                  : "The server's copy has changed since it was read. Save this window's text over it, "
                                    "or cancel and keep both as they are.",
                          this);
  says->setWordWrap(true);
  layout->addWidget(says);
  view = new DiffView(this);
  view->SetTexts(windowText, serverText, "This window", deleted ? "On the server (deleted)" : "On the server");
  layout->addWidget(view, 1);
  auto* buttons = new QHBoxLayout;
  cmdOverwrite = new QPushButton("&Overwrite", this);
  cmdOverwrite->setObjectName("cmdOverwrite");
  cmdCancel = new QPushButton("Cancel", this);
  cmdCancel->setObjectName("cmdCancel");
  // Cancel is the default, so pressing Enter never overwrites.
  cmdCancel->setDefault(true);
  buttons->addStretch();
  buttons->addWidget(cmdOverwrite);
  buttons->addWidget(cmdCancel);
  layout->addLayout(buttons);
  connect(cmdOverwrite, &QPushButton::clicked, this, &QDialog::accept);
  connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
  resize(900, 560);
}

// Row i of the list is entries_[i]. The window text is copied when the dialog is built, so every
// kept copy is compared against that same snapshot.
frmLocalHistory::frmLocalHistory(const QString& program, std::vector<HistoryEntry> entries, std::string windowText,
                                 std::function<void(const std::string&)> restore, QWidget* parent)
    : QDialog(parent), entries_(std::move(entries)), windowText_(std::move(windowText)), restore_(std::move(restore)) {
  setObjectName("frmLocalHistory");
  setWindowTitle("Local History - " + program);
  auto* layout = new QVBoxLayout(this);
  auto* split = new QSplitter(this);
  lstCopies = new QListWidget(split);
  lstCopies->setObjectName("lstCopies");
  for (const HistoryEntry& e : entries_) lstCopies->addItem("Saved over at " + When(e.time));
  view = new DiffView(split);
  split->addWidget(lstCopies);
  split->addWidget(view);
  split->setStretchFactor(1, 1);
  layout->addWidget(split, 1);
  lblStatus = new QLabel(this);
  lblStatus->setObjectName("lblStatus");
  layout->addWidget(lblStatus);
  auto* buttons = new QHBoxLayout;
  cmdRestore = new QPushButton("&Restore", this);
  cmdRestore->setObjectName("cmdRestore");
  cmdClose = new QPushButton("Close", this);
  cmdClose->setObjectName("cmdClose");
  buttons->addStretch();
  buttons->addWidget(cmdRestore);
  buttons->addWidget(cmdClose);
  layout->addLayout(buttons);
  // Connected before the first row is selected below, so that selection already fills the view.
  connect(lstCopies, &QListWidget::currentRowChanged, this, &frmLocalHistory::ShowCopy);
  connect(cmdClose, &QPushButton::clicked, this, &QDialog::reject);
  connect(cmdRestore, &QPushButton::clicked, this, [this] {
    const int row = lstCopies->currentRow();
    if (row < 0) return;
    // The copy is read again on Restore rather than reusing what is shown, so a file gone since is
    // reported here and the dialog stays open.
    std::optional<std::string> text = ReadWholeFile(entries_[static_cast<size_t>(row)].path);
    if (!text) {
      lblStatus->setText("This copy can no longer be read.");
      return;
    }
    restore_(*text);
    accept();
  });
  // With no kept copies, Restore is disabled and the status line says why.
  cmdRestore->setEnabled(!entries_.empty());
  if (entries_.empty()) {
    lblStatus->setText("No copy of this program has been replaced by a save yet.");
  } else {
    lstCopies->setCurrentRow(0);
  }
  resize(1000, 560);
}

void frmLocalHistory::ShowCopy(int row) {
  // currentRowChanged sends -1 when no row is current; that and any out-of-range row are ignored.
  if (row < 0 || static_cast<size_t>(row) >= entries_.size()) return;
  std::optional<std::string> text = ReadWholeFile(entries_[static_cast<size_t>(row)].path);
  lblStatus->setText(text ? QString() : "This copy can no longer be read.");
  // An unreadable copy is compared as empty text, so every line of the window shows as added.
  view->SetTexts(text.value_or(std::string()), windowText_, "Kept copy", "This window");
}

// Row i of the list is left_[i], and every program starts checked.
frmRecover::frmRecover(std::vector<RecoveredProgram> left, std::function<void(const RecoveryRecord&)> open,
                       QWidget* parent)
    : QDialog(parent), left_(std::move(left)), open_(std::move(open)) {
  setObjectName("frmRecover");
  setWindowTitle("Recover Unsaved Programs");
  auto* layout = new QVBoxLayout(this);
  auto* says = new QLabel(
      "Penlow ended without saving these programs. Open them again as unsaved windows, or "
      "discard them.",
      this);
  says->setWordWrap(true);
  layout->addWidget(says);
  lstPrograms = new QListWidget(this);
  lstPrograms->setObjectName("lstPrograms");
  for (const RecoveredProgram& p : left_) {
    // Write times come from the file clock and are converted to the system clock for When.
    const auto written = std::chrono::file_clock::to_sys(p.written);
    auto* item = new QListWidgetItem(ToQ(p.record.caption) + "   (" + When(written) + ")", lstPrograms);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Checked);
  }
  layout->addWidget(lstPrograms, 1);
  auto* buttons = new QHBoxLayout;
  cmdOpen = new QPushButton("&Open", this);
  cmdOpen->setObjectName("cmdOpen");
  cmdOpen->setDefault(true);
  cmdDiscard = new QPushButton("&Discard", this);
  cmdDiscard->setObjectName("cmdDiscard");
  cmdLater = new QPushButton("&Later", this);
  cmdLater->setObjectName("cmdLater");
  buttons->addStretch();
  buttons->addWidget(cmdOpen);
  buttons->addWidget(cmdDiscard);
  buttons->addWidget(cmdLater);
  layout->addLayout(buttons);
  connect(cmdOpen, &QPushButton::clicked, this, [this] { Act(true); });
  connect(cmdDiscard, &QPushButton::clicked, this, [this] { Act(false); });
  // Later touches nothing in the store, so every program is offered again at the next start.
  connect(cmdLater, &QPushButton::clicked, this, &QDialog::reject);
  resize(520, 320);
}

void frmRecover::Act(bool open) {
  // The checked ones are opened (or discarded); the rest stay for the next start.
  for (int i = 0; i < lstPrograms->count(); ++i) {
    if (lstPrograms->item(i)->checkState() != Qt::Checked) continue;
    const RecoveredProgram& p = left_[static_cast<size_t>(i)];
    if (open) open_(p.record);
    // Discard runs whether or not the program was opened, so an opened program leaves the store
    // after open_ has reopened it.
    RecoveryStore::Discard(p);
  }
  accept();
}

}  // namespace penlow
