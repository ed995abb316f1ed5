/*
 * Builds the modal connection dialog that edits a ConnectDetails in place. Four text fields and
 * two lists are filled from the details on construction, each under an access-key label; OK copies
 * them back, while Cancel leaves the details untouched. The list items and the centring helper are
 * shared with other windows through transport_items, database_type_items and centre_over.
 */
#include "objlib/ui/connect_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace tavrin_ui {

namespace {

// QString and std::u16string both hold UTF-16 code units, so the two overloads convert without any
// code page.
QString text_of(const std::u16string& s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())); }
std::u16string text_of(const QString& s) { return s.toStdU16String(); }

// An index shown for a value: the item of that index, none for a value outside the list.
void select(QComboBox* box, int32_t value) { box->setCurrentIndex(value >= 0 && value < box->count() ? value : -1); }
// The value back: the chosen index, or the value as it was when nothing was chosen.
int32_t chosen(const QComboBox* box, int32_t before) { return box->currentIndex() >= 0 ? box->currentIndex() : before; }

}  // namespace

// An item's position is the stored value: transport 1 is TCP, database type 2 is Vondrel.
QStringList transport_items() { return {"Default", "TCP", "LAN"}; }
QStringList database_type_items() { return {"Default", "Orvane", "Vondrel"}; }

void centre_over(QWidget* w, QWidget* owner) {
  QRect area;
  // Without an owner the primary screen's free area is used; with neither, area stays invalid and
  // the window is not moved.
  if (owner != nullptr) {
    area = owner->frameGeometry();
  } else if (QScreen* s = QGuiApplication::primaryScreen()) {
    area = s->availableGeometry();
  }
  // E.g. a 400 x 200 window over an owner centred at (500, 400) moves its top-left corner to (300,
  // 300).
  if (area.isValid()) w->move(area.center() - QPoint(w->width() / 2, w->height() / 2));
}

// Only a reference to d is kept, so the details must outlive the dialog; accept writes into them.
ConnectDialog::ConnectDialog(tavrin::ConnectDetails& d, QWidget* owner) : QDialog(owner), details_(d) {
  setObjectName("TavrinConnectDialog");
  setWindowTitle("Tavrin Connection Details");
  setModal(true);

  auto edit = [&](const char* name, const std::u16string& value) {
    auto* e = new QLineEdit(text_of(value), this);
    e->setObjectName(name);
    return e;
  };
  host_ = edit("txtHostName", d.host_name);
  account_ = edit("txtAccountPath", d.account_path);
  user_ = edit("txtUserName", d.user_name);
  password_ = edit("txtPassword", d.password);
  password_->setEchoMode(QLineEdit::Password);
  transport_ = new QComboBox(this);
  transport_->setObjectName("cboTransport");
  transport_->addItems(transport_items());
  // A value outside the list, such as 7 or -1, selects nothing instead of some unrelated item.
  select(transport_, d.transport);
  database_type_ = new QComboBox(this);
  database_type_->setObjectName("cboDataBaseType");
  database_type_->addItems(database_type_items());
  select(database_type_, d.database_type);

  auto* grid = new QGridLayout;
  int row = 0;
  for (auto [label, field] :
       std::initializer_list<std::pair<const char*, QWidget*>>{{"&Host Name:", host_},
                                                               {"&Account Path:", account_},
                                                               {"&User Name:", user_},
                                                               {"&Password:", password_},
                                                               {"&Transport:", transport_},
                                                               {"&DataBase Type:", database_type_}}) {
    auto* l = new QLabel(label, this);
    // The buddy makes the &-marked letter of the label focus this field.
    l->setBuddy(field);
    grid->addWidget(l, row, 0);
    grid->addWidget(field, row, 1);
    ++row;
  }
  // A vertical box stacks OK and Cancel to the right of the grid.
  auto* buttons = new QDialogButtonBox(Qt::Vertical, this);
  // Plain text buttons, as designed (a style's standard buttons may carry icons).
  QPushButton* ok = buttons->addButton("OK", QDialogButtonBox::AcceptRole);
  ok->setDefault(true);
  buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
  // Accepted runs the accept override below, which copies the fields back before closing.
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* top = new QHBoxLayout(this);
  top->addLayout(grid, 1);
  top->addWidget(buttons, 0, Qt::AlignTop);
  // 252 x 113 dialog units at the designed font.
  setMinimumSize(378, 184);
}

// Only accept writes back; reject keeps QDialog's own handling, so Cancel changes nothing in the
// details.
void ConnectDialog::accept() {
  details_.host_name = text_of(host_->text());
  details_.account_path = text_of(account_->text());
  details_.user_name = text_of(user_->text());
  details_.password = text_of(password_->text());
  // With no item chosen the stored value is kept, e.g. transport 7 stays 7 instead of becoming -1.
  details_.transport = chosen(transport_, details_.transport);
  details_.database_type = chosen(database_type_, details_.database_type);
  QDialog::accept();
}

void ConnectDialog::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Centres after the base show handling, on every showing, with the owner taken from the parent
  // widget.
  centre_over(this, parentWidget());
}

}  // namespace tavrin_ui
