// The session control's three property pages: "Connection Details", "Error Handling" and
// "Strategies". A page reads the first selected control's values through IZeloaifCtrl's getters
// and, on Apply, writes them with the setters to every selected control.
#pragma once

#include "objlib/ui/export.h"

#include <QWidget>
#include <functional>
#include <utility>
#include <vector>

#include "platform/automation/automation.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace tavrin_ui {

namespace au = platform::automation;

class UiPrompt;

class TAVRIN_UI_API PropertyPage : public QWidget {
 public:
  // The page's strings of the library's string table.
  QString title() const { return title_; }
  QString description() const { return description_; }
  QString help_file() const { return "Help File Name"; }

  // Shows the control's values; false (after a warning box) when a getter fails.
  bool load(const au::Auto& control, UiPrompt& prompt);
  // Writes the page's values to every control. The first failing setter shows its error's
  // description in a warning box titled "Error", and Apply stops there: false.
  bool apply(const std::vector<au::Auto>& controls, UiPrompt& prompt);

 protected:
  PropertyPage(QString title, QString description, QWidget* parent);
  // Shows the values that `get` reads by property name.
  virtual void show_values(const au::Auto& control, const std::function<au::Variant(const char16_t*)>& get) = 0;
  // The setters the page calls, in order, with their values.
  virtual std::vector<std::pair<const char16_t*, au::Variant>> values() const = 0;

 private:
  QString title_, description_;
};

class TAVRIN_UI_API ConnectionPage : public PropertyPage {
 public:
  explicit ConnectionPage(QWidget* parent = nullptr);

 protected:
  void show_values(const au::Auto&, const std::function<au::Variant(const char16_t*)>& get) override;
  std::vector<std::pair<const char16_t*, au::Variant>> values() const override;

 private:
  QLineEdit *host_, *account_, *user_, *password_;
  QComboBox *transport_, *database_type_;
  int32_t transport_before_ = 0, database_type_before_ = 0;
};

class TAVRIN_UI_API ErrorHandlingPage : public PropertyPage {
 public:
  explicit ErrorHandlingPage(QWidget* parent = nullptr);

 protected:
  void show_values(const au::Auto&, const std::function<au::Variant(const char16_t*)>& get) override;
  std::vector<std::pair<const char16_t*, au::Variant>> values() const override;

 private:
  QCheckBox* exceptions_;
};

class TAVRIN_UI_API StrategiesPage : public PropertyPage {
 public:
  explicit StrategiesPage(QWidget* parent = nullptr);

  // The release strategy of a list index (0 After Write, 1 After Read, 2 Explicitly) and the
  // check box, and back: (index or -1, checked).
  static int32_t release_value(int index, bool on_change_of_id);
  static std::pair<int, bool> release_choice(int32_t value);

 protected:
  void show_values(const au::Auto&, const std::function<au::Variant(const char16_t*)>& get) override;
  std::vector<std::pair<const char16_t*, au::Variant>> values() const override;

 private:
  QComboBox *lock_, *release_, *blocking_;
  QCheckBox* change_of_id_;
  int32_t lock_before_ = 0, release_before_ = 12, blocking_before_ = 2;
};

}  // namespace tavrin_ui
