// The prompt of the running program: the toolkit's message box and input box.
#pragma once

#include "connections/prompt.h"

class QWidget;

namespace penlow {

class QtPrompt : public Prompt {
 public:
  Answer Message(const std::string& text, const std::string& title, Buttons buttons, Icon icon) override;
  std::string Input(const std::string& prompt, const std::string& title, const std::string& initial) override;
};

}  // namespace penlow
