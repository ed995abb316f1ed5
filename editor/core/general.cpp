/*
 * Binds the editor's shared state to the settings store, the platform keyboard and the user's
 * Prompt. Recent files, Upper Case mode, the Setup values and the history limit are read and
 * written through Connections' settings calls, and failures become messages. Construction leaves
 * the document table with its single empty slot.
 */
#include "editor/core/general.h"

#include "connections/settings.h"
#include "editor/core/recent_files.h"
#include "platform/keyboard/keyboard.h"
#include "platform/registry/registry.h"

#include <string>

namespace penlow {

modGeneral::modGeneral(Prompt& prompt, std::filesystem::path programDir) : Connections(prompt, std::move(programDir)) {
  ResetDocuments();
}

modGeneral::~modGeneral() = default;

std::vector<std::string> modGeneral::RecentFileCaptions() {
  RecentFilesRead r = ReadRecentFiles();
  // A missing list is an ordinary first run, so only other registry errors are reported;
  // r.captions is returned either way.
  if (r.status != platform::registry::kSuccess && r.status != platform::registry::kErrorFileNotFound)
    ReportSettingsFailure(r.status, kRecentFiles, "", false);
  return std::move(r.captions);
}

bool modGeneral::AddRecentFile(std::string_view connection, std::string_view file, std::string_view program) {
  long s = AddRecentFileEntry(connection, file, program);
  if (s != 0) ReportSettingsFailure(s, kRecentFiles, "", true);
  // Refilled even after a failure: whatever part of the move was stored is what the menus show.
  if (RecentFilesChanged) RecentFilesChanged();
  return s == 0;
}

bool modGeneral::ReadUpperCaseMode() {
  // Any stored value other than exactly "True", an unset one included, reads as off.
  UpperCaseMode = GetSetting(kOptions, kToUpperCase) == "True";
  return UpperCaseMode;
}

void modGeneral::SetUpperCaseMode(bool on) {
  SaveSetting(kOptions, kToUpperCase, on ? "True" : "False");
  // The mode changes in memory even when the save fails.
  UpperCaseMode = on;
}

void modGeneral::SetCapsLock(bool on) {
  using platform::keyboard::Result;
  Result r = platform::keyboard::set_caps_lock(on);
  // No display means no keyboard to switch; a refusal by the X server is worth saying.
  if (r == Result::kFailed || r == Result::kNoXkb)
    prompt().Message(std::string("Caps Lock could not be switched ") + (on ? "on" : "off") +
                         (r == Result::kNoXkb ? ": the X server has no keyboard extension." : "."),
                     kProgramTitle, Buttons::kOk, Icon::kExclamation);
}

SetupValues modGeneral::LoadSetup() {
  std::string flavor = GetSetting(kOptions, kOrvaneFlavor);
  std::string ecl = GetSetting(kOptions, kEclType);
  std::string tornvel = GetSetting(kOptions, kTornvelCompile);
  std::string indent = GetSetting(kOptions, kIndent);
  std::string margin = GetSetting(kOptions, kMargin);
  SetupValues v = SetupFromSettings(flavor, ecl, tornvel, indent, margin);
  // This is the parsed limit (1 to 1000, else 20), not the raw setting.
  v.localHistory = HistoryLimit();
  return v;
}

bool modGeneral::SaveSetup(const SetupValues& v) {
  if (auto refusal = CheckSetup(v)) {
    prompt().Message(std::string(*refusal), "", Buttons::kOk, Icon::kNone);
    return false;
  }
  // The && chain stops at the first save that fails. Settings stored before it stay stored, and
  // false is returned.
  return SaveSetting(kOptions, kOrvaneFlavor, v.orvaneFlavor) && SaveSetting(kOptions, kEclType, v.basicType) &&
         SaveSetting(kOptions, kTornvelCompile, v.tornvelCompile ? "1" : "0") &&
         SaveSetting(kOptions, kMargin, v.margin) && SaveSetting(kOptions, kIndent, v.indent) &&
         SaveSetting(kOptions, kLocalHistory, std::to_string(v.localHistory));
}

void modGeneral::ResetDocuments() { Documents.assign(1, DocumentInfo{}); }

int modGeneral::HistoryLimit() { return HistoryLimitOf(GetSetting(kOptions, kLocalHistory)); }

}  // namespace penlow
