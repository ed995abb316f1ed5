/*
 * Shows the three property pages as tabs with OK, Cancel and Apply buttons. load fills every page
 * from the first control only, in the order connection, error handling, strategies. apply walks
 * the pages in the same order, brings the failing page to the front and stops there, and only
 * after every page has applied does it run the after_apply callback. accept closes the dialog only
 * when apply succeeds.
 */
#include "objlib/ui/property_sheet.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace tavrin_ui {

PropertySheet::PropertySheet(std::vector<au::Auto> controls, UiPrompt& prompt, QWidget* parent,
                             std::function<bool()> after_apply)
    : QDialog(parent), controls_(std::move(controls)), prompt_(prompt), after_apply_(std::move(after_apply)) {
  setObjectName("TavrinPropertySheet");
  setWindowTitle("ZeloaifCtrl Control Properties");
  tabs_ = new QTabWidget(this);
  // Created without a parent; addTab below reparents each page into the tab widget.
  connection_ = new ConnectionPage;
  error_handling_ = new ErrorHandlingPage;
  strategies_ = new StrategiesPage;
  for (PropertyPage* p : std::initializer_list<PropertyPage*>{connection_, error_handling_, strategies_}) {
    tabs_->addTab(p, p->title());
    tabs_->setTabToolTip(tabs_->count() - 1, p->description());
  }
  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton("OK", QDialogButtonBox::AcceptRole)->setDefault(true);
  buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
  QPushButton* apply_button = buttons->addButton("&Apply", QDialogButtonBox::ApplyRole);
  apply_button->setObjectName("cmdApply");
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(apply_button, &QPushButton::clicked, this, [this] { apply(); });
  auto* v = new QVBoxLayout(this);
  v->addWidget(tabs_);
  v->addWidget(buttons);
  setMinimumSize(420, 300);
}

bool PropertySheet::load() {
  // With no controls the pages keep the values their constructors gave.
  if (controls_.empty()) return true;
  for (PropertyPage* p : std::initializer_list<PropertyPage*>{connection_, error_handling_, strategies_}) {
    if (!p->load(controls_.front(), prompt_)) return false;
  }
  return true;
}

bool PropertySheet::apply() {
  for (PropertyPage* p : std::initializer_list<PropertyPage*>{connection_, error_handling_, strategies_}) {
    if (!p->apply(controls_, prompt_)) {
      tabs_->setCurrentWidget(p);
      return false;
    }
  }
  // Without a callback a full Apply counts as success.
  return !after_apply_ || after_apply_();
}

void PropertySheet::accept() {
  if (apply()) QDialog::accept();
}

}  // namespace tavrin_ui
