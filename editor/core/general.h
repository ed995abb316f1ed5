// modGeneral: the editor's module state and the procedures the windows share. One instance
// lives for the run; windows get it by reference. The connections, the settings and the error
// texts are its Connections part, which the language server builds alone; the rest (the
// document table, recent files, Upper Case mode, Setup, the local files) is the editor's own.
// Failures reach the user through its Prompt.
#pragma once

#include "connections/connections.h"
#include "editor/core/document_info.h"
#include "editor/core/local_files.h"
#include "editor/core/setup.h"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace penlow {

inline constexpr std::string_view kReadMeFile = "ReadMe.rtf";

class modGeneral : public Connections {
 public:
  modGeneral(Prompt& prompt, std::filesystem::path programDir);
  ~modGeneral() override;

  // The recent-file captions, newest first; a missing list is empty without a message.
  std::vector<std::string> RecentFileCaptions();
  // Puts the program at the top of the list, then asks the windows to refill their menus.
  bool AddRecentFile(std::string_view connection, std::string_view file, std::string_view program);
  std::function<void()> RecentFilesChanged;

  // The copies saves replaced (under the user's data folder), and how many are kept of each
  // program (Options\LocalHistory, 20 when unset).
  LocalHistory& History() { return history_; }
  int HistoryLimit();
  // The recovery files of this run's unsaved windows; null where none are kept (the tests
  // of other things, a run that could not make its folder).
  RecoveryStore* Recovery = nullptr;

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
  LocalHistory history_{HistoryFolder()};
};

}  // namespace penlow
