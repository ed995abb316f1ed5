// The one way the editor asks or tells the user something: message boxes and input boxes.
// Windows and procedures take a Prompt so that tests can read the messages and answer them.
// Texts are in the ANSI code page (one byte per character), as everything else the editor
// reads from its settings, data files and servers.
#pragma once

#include <cstdio>
#include <string>

namespace penlow {

// The title of the program's own messages (not a server's or a library's).
inline constexpr const char* kProgramTitle = "Penlow";

// kOverwriteCompareCancel: the question before a save replaces a copy changed on the server.
enum class Buttons { kOk, kOkCancel, kYesNo, kYesNoCancel, kOverwriteCompareCancel };
enum class Icon { kNone, kCritical, kQuestion, kExclamation, kInformation };
enum class Answer { kOk, kCancel, kYes, kNo, kOverwrite, kCompare };

class Prompt {
 public:
  virtual ~Prompt() = default;
  // A message box; returns the button chosen.
  virtual Answer Message(const std::string& text, const std::string& title, Buttons buttons, Icon icon) = 0;
  // An input box; a cancelled box answers the empty string, as the platform's input box does.
  virtual std::string Input(const std::string& prompt, const std::string& title, const std::string& initial) = 0;
};

// For runs nobody watches (a screenshot, a script): every message goes to a stream, standard
// error by default, as "penlow: TITLE: TEXT", and is answered with the box's escape button
// (Cancel, else No, else OK); an input box is cancelled. Nothing waits for a person.
class UnattendedPrompt : public Prompt {
 public:
  explicit UnattendedPrompt(std::FILE* to = stderr) : to_(to) {}
  Answer Message(const std::string& text, const std::string& title, Buttons buttons, Icon icon) override;
  std::string Input(const std::string& prompt, const std::string& title, const std::string& initial) override;

 private:
  std::FILE* to_;
};

}  // namespace penlow
