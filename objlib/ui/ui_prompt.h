// The one way the object library's windows tell the user something, so that tests can read
// and answer the boxes instead of a person.
#pragma once

#include "objlib/ui/export.h"

#include <QString>

class QWidget;

namespace tavrin_ui {

class TAVRIN_UI_API UiPrompt {
 public:
  virtual ~UiPrompt() = default;
  // A modal warning box with an OK button over `parent`.
  virtual void warning(QWidget* parent, const QString& title, const QString& text) = 0;
};

// The toolkit's message box.
TAVRIN_UI_API UiPrompt& qt_prompt();

}  // namespace tavrin_ui
