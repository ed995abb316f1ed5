// The three pages in one window, as a designer's property sheet shows a control's pages:
// OK applies and closes, Apply applies, Cancel closes.
#pragma once

#include "objlib/ui/export.h"

#include <QDialog>
#include <functional>
#include <vector>

#include "objlib/ui/property_pages.h"

class QPushButton;
class QTabWidget;

namespace tavrin_ui {

class TAVRIN_UI_API PropertySheet : public QDialog {
 public:
  // `after_apply` runs after every successful Apply (the tool saves the file there).
  PropertySheet(std::vector<au::Auto> controls, UiPrompt& prompt, QWidget* parent = nullptr,
                std::function<bool()> after_apply = {});

  // Reads the first control into every page; false when a getter failed.
  bool load();
  // Applies every page in turn, stopping at the first that fails.
  bool apply();

  QTabWidget* tabs() const { return tabs_; }
  ConnectionPage* connection() const { return connection_; }
  ErrorHandlingPage* error_handling() const { return error_handling_; }
  StrategiesPage* strategies() const { return strategies_; }

  void accept() override;

 private:
  std::vector<au::Auto> controls_;
  UiPrompt& prompt_;
  std::function<bool()> after_apply_;
  QTabWidget* tabs_;
  ConnectionPage* connection_;
  ErrorHandlingPage* error_handling_;
  StrategiesPage* strategies_;
};

}  // namespace tavrin_ui
