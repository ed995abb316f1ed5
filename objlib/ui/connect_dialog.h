// "Tavrin Connection Details": what Connect asks for while the host name or the account path
// is missing.
#pragma once

#include "objlib/ui/export.h"

#include <QDialog>

#include "objlib/session/session_ui.h"

class QComboBox;
class QLineEdit;

namespace tavrin_ui {

// The items of the transport and database type lists; an item's index is the value.
TAVRIN_UI_API QStringList transport_items();
TAVRIN_UI_API QStringList database_type_items();

class TAVRIN_UI_API ConnectDialog : public QDialog {
 public:
  // Shows `d`; OK (accept) copies the four texts and the two list indexes back into it.
  ConnectDialog(tavrin::ConnectDetails& d, QWidget* owner);

  void accept() override;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  tavrin::ConnectDetails& details_;
  QLineEdit* host_;
  QLineEdit* account_;
  QLineEdit* user_;
  QLineEdit* password_;
  QComboBox* transport_;
  QComboBox* database_type_;
};

// Centres `w` over `owner` (over the screen without one).
TAVRIN_UI_API void centre_over(QWidget* w, QWidget* owner);

}  // namespace tavrin_ui
