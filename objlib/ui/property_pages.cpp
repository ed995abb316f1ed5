/*
 * Implements the three property pages over the automation layer. PropertyPage::load hands each
 * page's show_values a getter bound to one control, and PropertyPage::apply writes the page's
 * values() list through put to every control, stopping at the first failing setter. The list pages
 * keep the raw value they read ("before"), so a value that matches no row is shown as no selection
 * and written back unchanged unless the user picks a row. The Strategies page splits the release
 * strategy into a list row plus a flag bit shown as a check box.
 */
#include "objlib/ui/property_pages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "objlib/ui/connect_dialog.h"
#include "objlib/ui/ui_prompt.h"

namespace tavrin_ui {

namespace {

// Uses the string's length, so embedded NULs are kept.
QString qtext(const std::u16string& s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())); }

QString message_of(const au::CallResult& r) { return qtext(r.message()); }

QLineEdit* edit(QWidget* parent, const char* name) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  return e;
}
QComboBox* list(QWidget* parent, const char* name, const QStringList& items) {
  auto* c = new QComboBox(parent);
  c->setObjectName(name);
  c->addItems(items);
  return c;
}
// Maps a read value to a list row, or -1 for no selection: with three items, 2 selects the third
// row while 3 or -1 selects none.
int index_in(const QComboBox* box, int32_t value) { return value >= 0 && value < box->count() ? value : -1; }
// With no row selected the value read before is written back, so an out-of-range value survives an
// Apply untouched.
int32_t chosen(const QComboBox* box, int32_t before) { return box->currentIndex() >= 0 ? box->currentIndex() : before; }

// Thrown out of the getter to leave show_values at the first failing property.
struct Stop {};

}  // namespace

PropertyPage::PropertyPage(QString title, QString description, QWidget* parent)
    : QWidget(parent), title_(std::move(title)), description_(std::move(description)) {
  setWindowTitle(title_);
}

bool PropertyPage::load(const au::Auto& control, UiPrompt& prompt) {
  try {
    // On a getter failure the warning is shown and Stop ends show_values; widgets filled before it
    // keep their new values, the rest keep what they showed.
    show_values(control, [&](const char16_t* name) {
      au::CallResult r = control.get(name);
      if (!r) {
        prompt.warning(this, "Error", message_of(r));
        throw Stop{};
      }
      return r.value;
    });
  } catch (const Stop&) {
    return false;
  }
  return true;
}

bool PropertyPage::apply(const std::vector<au::Auto>& controls, UiPrompt& prompt) {
  const auto v = values();
  // Controls are the outer loop: when a setter fails, earlier controls already hold all of this
  // page's values and the current one holds part of them.
  for (const au::Auto& c : controls) {
    for (const auto& [name, value] : v) {
      au::CallResult r = c.put(name, value);
      if (!r) {
        prompt.warning(this, "Error", message_of(r));
        return false;
      }
    }
  }
  return true;
}

// ---- Connection Details ----

ConnectionPage::ConnectionPage(QWidget* parent)
    : PropertyPage("Connection Details", "Tavrin Property Page - Connection Details", parent) {
  setObjectName("ZeloaifPpg");
  host_ = edit(this, "txtHostName");
  account_ = edit(this, "txtAccountPath");
  user_ = edit(this, "txtUserName");
  password_ = edit(this, "txtPassword");
  // The text is only masked on screen; the value read fills it and the typed text is written back
  // as plain text.
  password_->setEchoMode(QLineEdit::Password);
  transport_ = list(this, "cboTransport", transport_items());
  database_type_ = list(this, "cboDataBaseType", database_type_items());
  auto* form = new QFormLayout(this);
  form->addRow("Host Name:", host_);
  form->addRow("Account Path:", account_);
  form->addRow("User Name:", user_);
  form->addRow("Password:", password_);
  form->addRow("Transport:", transport_);
  form->addRow("DataBase Type:", database_type_);
}

void ConnectionPage::show_values(const au::Auto&, const std::function<au::Variant(const char16_t*)>& get) {
  host_->setText(qtext(get(u"HostName").text()));
  account_->setText(qtext(get(u"AccountPath").text()));
  user_->setText(qtext(get(u"UserName").text()));
  password_->setText(qtext(get(u"Password").text()));
  // The raw value is kept so that values() can write it back when it matches no row.
  transport_before_ = get(u"Transport").i4();
  transport_->setCurrentIndex(index_in(transport_, transport_before_));
  database_type_before_ = get(u"DataBaseType").i4();
  database_type_->setCurrentIndex(index_in(database_type_, database_type_before_));
}

std::vector<std::pair<const char16_t*, au::Variant>> ConnectionPage::values() const {
  return {{u"HostName", au::Variant(host_->text().toStdU16String())},
          {u"AccountPath", au::Variant(account_->text().toStdU16String())},
          {u"UserName", au::Variant(user_->text().toStdU16String())},
          {u"Password", au::Variant(password_->text().toStdU16String())},
          {u"Transport", au::Variant(chosen(transport_, transport_before_))},
          {u"DataBaseType", au::Variant(chosen(database_type_, database_type_before_))}};
}

// ---- Error Handling ----

ErrorHandlingPage::ErrorHandlingPage(QWidget* parent)
    : PropertyPage("Error Handling", "Orvane Objects Property Page - Error Handling", parent) {
  setObjectName("ZelPPGOnError");
  auto* text = new QLabel(
      "Check the Box to Generate exceptions when errors occur, rather than having to explicitely check for them.",
      this);
  text->setWordWrap(true);
  exceptions_ = new QCheckBox("Generate Exceptions On Errors", this);
  exceptions_->setObjectName("chkExceptionOnError");
  auto* v = new QVBoxLayout(this);
  v->addWidget(text);
  v->addWidget(exceptions_);
  v->addStretch(1);
}

void ErrorHandlingPage::show_values(const au::Auto&, const std::function<au::Variant(const char16_t*)>& get) {
  // Any nonzero value checks the box.
  exceptions_->setChecked(get(u"ExceptionOnError").i4() != 0);
}

std::vector<std::pair<const char16_t*, au::Variant>> ErrorHandlingPage::values() const {
  // Checked is written as -1 and unchecked as 0.
  return {{u"ExceptionOnError", au::Variant(int32_t{exceptions_->isChecked() ? -1 : 0})}};
}

// ---- Strategies ----

namespace {
// The release values of the three list rows; kOnChangeOfId is a flag bit added on top of any of
// them.
constexpr int32_t kRelease[] = {1, 2, 4};
constexpr int32_t kOnChangeOfId = 8;
}  // namespace

int32_t StrategiesPage::release_value(int index, bool on_change_of_id) {
  // Row 1 with the box checked gives 2 + 8 = 10; index must be 0 to 2.
  return kRelease[index] + (on_change_of_id ? kOnChangeOfId : 0);
}

std::pair<int, bool> StrategiesPage::release_choice(int32_t value) {
  // Clearing the flag bit leaves the base value: 10 gives row 1 checked, 12 gives row 2 checked,
  // and 3 gives no row and unchecked.
  const int32_t rest = value & ~kOnChangeOfId;
  int index = -1;
  for (int i = 0; i < 3; ++i) {
    if (kRelease[i] == rest) index = i;
  }
  return {index, (value & kOnChangeOfId) != 0};
}

StrategiesPage::StrategiesPage(QWidget* parent)
    : PropertyPage("Strategies", "Orvane Objects Property Page - Strategies", parent) {
  setObjectName("ZelPPGStrategy");
  lock_ = list(this, "cboLockStrategy", {"No Locks", "Exclusive Update", "Shared Read"});
  release_ = list(this, "cboReleaseStrategy", {"After Write", "After Read", "Explicitly"});
  blocking_ = list(this, "cboBlockingStrategy", {"Wait If Locked", "Error On Locked"});
  change_of_id_ = new QCheckBox("AND On Change Of RecordID", this);
  change_of_id_->setObjectName("chkChangeOfRecordId");
  auto* form = new QFormLayout(this);
  form->addRow("Locking Strategy", lock_);
  form->addRow("Release Strategy", release_);
  form->addRow("", change_of_id_);
  form->addRow("Blocking Strategy", blocking_);
}

void StrategiesPage::show_values(const au::Auto&, const std::function<au::Variant(const char16_t*)>& get) {
  lock_before_ = get(u"DefaultLockStrategy").i4();
  lock_->setCurrentIndex(index_in(lock_, lock_before_));
  release_before_ = get(u"DefaultReleaseStrategy").i4();
  // The initial release_before_ of 12 decodes as Explicitly with the box checked.
  auto [index, checked] = release_choice(release_before_);
  release_->setCurrentIndex(index);
  change_of_id_->setChecked(checked);
  blocking_before_ = get(u"DefaultBlockingStrategy").i4();
  // Blocking values 1 and 2 select rows 0 and 1; any other value shows no selection.
  blocking_->setCurrentIndex(blocking_before_ == 1 || blocking_before_ == 2 ? blocking_before_ - 1 : -1);
}

std::vector<std::pair<const char16_t*, au::Variant>> StrategiesPage::values() const {
  const int32_t lock = chosen(lock_, lock_before_);
  // With no release row selected the base value read before is kept and the box still decides the
  // flag bit: a read 3 with the box checked writes 11.
  const int32_t release = release_->currentIndex() >= 0
                              ? release_value(release_->currentIndex(), change_of_id_->isChecked())
                              : (release_before_ & ~kOnChangeOfId) | (change_of_id_->isChecked() ? kOnChangeOfId : 0);
  // Row r writes r + 1, the reverse of the mapping in show_values.
  const int32_t blocking = blocking_->currentIndex() >= 0 ? blocking_->currentIndex() + 1 : blocking_before_;
  return {{u"DefaultLockStrategy", au::Variant(lock)},
          {u"DefaultReleaseStrategy", au::Variant(release)},
          {u"DefaultBlockingStrategy", au::Variant(blocking)}};
}

}  // namespace tavrin_ui
