// modGeneral: the editor's module state and the procedures the windows share. One instance
// lives for the run; windows get it by reference. Failures reach the user through its Prompt.
#pragma once

#include "editor/core/error_texts.h"
#include "editor/core/prompt.h"
#include "editor/core/setup.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace penlow {

class frmEditor;

// One slot of the document table; slot 0 never holds a document.
struct DocumentInfo {
  frmEditor* Form = nullptr;
  bool Modified = false;
  bool Named = false;
  std::string ConnectionName;
  std::string DatabaseType;
  std::string FileName;
  std::string ProgramName;
  bool InUse = false;
};

inline constexpr std::string_view kErrorTextFile = "Ovoaif.txt";
inline constexpr std::string_view kReadMeFile = "ReadMe.rtf";

class modGeneral {
 public:
  // programDir: where the data files ("Ovoaif.txt", "ReadMe.rtf") are, beside the program.
  modGeneral(Prompt& prompt, std::filesystem::path programDir);

  Prompt& prompt() { return prompt_; }
  const std::filesystem::path& programDir() const { return programDir_; }

  // Settings below HKEY_LOCAL_MACHINE\Software\Penlow. A failing store is reported once until
  // it works again, so that a window reading five values does not show five boxes.
  std::string GetSetting(std::string_view section, std::string_view name);
  bool SaveSetting(std::string_view section, std::string_view name, std::string_view value);

  // The recent-file captions, newest first; a missing list is empty without a message.
  std::vector<std::string> RecentFileCaptions();
  // Puts the program at the top of the list, then asks the windows to refill their menus.
  bool AddRecentFile(std::string_view connection, std::string_view file, std::string_view program);
  std::function<void()> RecentFilesChanged;

  // Error texts from "Ovoaif.txt" beside the program. A missing or unreadable file, or a
  // number filed twice, is reported; the editor runs on with what could be read.
  void LoadErrorTexts();
  const ErrorTexts& errorTexts() const { return ErrorTexts_; }
  // The error box of a server error: category title, text, file and record; nothing for a
  // number without a text.
  void ShowError(int32_t n, std::string_view file, std::string_view record);

  // Upper-case mode, mirrored in Options\ToUpperCase ("True"/"False").
  bool UpperCaseMode = false;
  // Reads the stored mode into UpperCaseMode.
  bool ReadUpperCaseMode();
  // Stores and sets the mode.
  void SetUpperCaseMode(bool on);
  // Switches the keyboard's Caps Lock to on; a machine without a display has nothing to switch.
  void SetCapsLock(bool on);

  // The Setup window's values, and storing them after the indent/margin check.
  SetupValues LoadSetup();
  bool SaveSetup(const SetupValues& v);

  // The document table: slot 0 only at start.
  std::vector<DocumentInfo> Documents;
  void ResetDocuments();

 private:
  void ReportSettingsFailure(long status, std::string_view section, std::string_view name, bool writing);

  Prompt& prompt_;
  std::filesystem::path programDir_;
  ErrorTexts ErrorTexts_;
  std::string lastSettingsFailure_;
};

}  // namespace penlow
