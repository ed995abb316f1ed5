/*
 * Writes each message or input box to the prompt's stream as one UTF-8 line and answers it at once
 * without waiting, so an unattended run never blocks on a question.
 */
#include "connections/prompt.h"

#include "platform/codepage/codepage.h"

namespace penlow {

namespace {

// The editor's texts are ANSI bytes; a terminal expects UTF-8.
std::string Utf8(const std::string& ansi) { return platform::codepage::to_utf8(ansi); }

}  // namespace

Answer UnattendedPrompt::Message(const std::string& text, const std::string& title, Buttons buttons, Icon) {
  std::fprintf(to_, "penlow: %s%s%s\n", Utf8(title).c_str(), title.empty() ? "" : ": ", Utf8(text).c_str());
  std::fflush(to_);
  switch (buttons) {
    case Buttons::kOk: return Answer::kOk;
    // Every box other than OK or Yes/No (OK/Cancel, Yes/No/Cancel, Overwrite/Compare/Cancel) falls
    // to the default and is answered Cancel.
    case Buttons::kYesNo: return Answer::kNo;
    default: return Answer::kCancel;
  }
}

std::string UnattendedPrompt::Input(const std::string& prompt, const std::string& title, const std::string&) {
  std::fprintf(to_, "penlow: %s%s%s (no answer: unattended)\n", Utf8(title).c_str(), title.empty() ? "" : ": ",
               Utf8(prompt).c_str());
  std::fflush(to_);
  return std::string();
}

}  // namespace penlow
