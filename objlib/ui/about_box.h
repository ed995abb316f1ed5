// "About Tavrin": the library's name and version over an OK button.
#pragma once

#include "objlib/ui/export.h"

#include <QDialog>

namespace tavrin_ui {

class TAVRIN_UI_API AboutBox : public QDialog {
 public:
  explicit AboutBox(QWidget* owner);

 protected:
  void showEvent(QShowEvent* e) override;
};

}  // namespace tavrin_ui
