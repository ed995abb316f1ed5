#include "editor/core/general.h"

#include "editor/core/recent_files.h"
#include "editor/core/settings.h"
#include "platform/keyboard/keyboard.h"
#include "platform/registry/registry.h"

#include <fstream>
#include <sstream>

namespace penlow {

namespace {
constexpr const char* kProgramTitle = "Penlow";
}

modGeneral::modGeneral(Prompt& prompt, std::filesystem::path programDir)
    : prompt_(prompt), programDir_(std::move(programDir)) {
  ResetDocuments();
}

void modGeneral::ReportSettingsFailure(long status, std::string_view section, std::string_view name,
                                       bool writing) {
  std::string text = SettingsFailureText(status, section, name, writing);
  // The same failure again (the store is still unusable) is not shown again.
  std::string key = std::to_string(status) + (writing ? "w" : "r") + platform::registry::store_path();
  if (key == lastSettingsFailure_) return;
  lastSettingsFailure_ = key;
  prompt_.Message(text, kProgramTitle, Buttons::kOk, Icon::kCritical);
}

std::string modGeneral::GetSetting(std::string_view section, std::string_view name) {
  std::string value;
  long s = ReadSetting(section, name, &value);
  if (s != 0) {
    ReportSettingsFailure(s, section, name, false);
  } else {
    lastSettingsFailure_.clear();
  }
  return value;
}

bool modGeneral::SaveSetting(std::string_view section, std::string_view name, std::string_view value) {
  long s = WriteSetting(section, name, value);
  if (s != 0) {
    ReportSettingsFailure(s, section, name, true);
    return false;
  }
  lastSettingsFailure_.clear();
  return true;
}

std::vector<std::string> modGeneral::RecentFileCaptions() {
  RecentFilesRead r = ReadRecentFiles();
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

void modGeneral::LoadErrorTexts() {
  std::filesystem::path path = programDir_ / kErrorTextFile;
  std::error_code ec;
  std::ifstream in;
  if (std::filesystem::is_regular_file(path, ec)) in.open(path, std::ios::binary);
  std::stringstream content;
  if (in.is_open()) content << in.rdbuf();
  ErrorTexts parsed;
  if (in.is_open() && !in.bad()) parsed.Parse(content.str());
  // An empty or garbled file leaves the user just as blind as a missing one.
  if (parsed.empty()) {
    prompt_.Message("The error texts could not be read from " + path.string() +
                        ". Errors will be shown by number only.",
                    kProgramTitle, Buttons::kOk, Icon::kExclamation);
    return;
  }
  ErrorTexts_ = std::move(parsed);
  if (!ErrorTexts_.duplicates().empty()) {
    std::string numbers;
    for (int32_t n : ErrorTexts_.duplicates()) {
      if (!numbers.empty()) numbers += ' ';
      numbers += std::to_string(n);
    }
    prompt_.Message(path.string() + " files these error numbers more than once; their first texts are used: " +
                        numbers,
                    kProgramTitle, Buttons::kOk, Icon::kExclamation);
  }
}

void modGeneral::ShowError(int32_t n, std::string_view file, std::string_view record) {
  const std::string* text = ErrorTexts_.Find(n);
  if (!text) return;
  prompt_.Message(ErrorMessage(*text, file, record), ErrorTitle(n), Buttons::kOk, Icon::kCritical);
}

bool modGeneral::ReadUpperCaseMode() {
  UpperCaseMode = GetSetting(kOptions, kToUpperCase) == "True";
  return UpperCaseMode;
}

void modGeneral::SetUpperCaseMode(bool on) {
  SaveSetting(kOptions, kToUpperCase, on ? "True" : "False");
  UpperCaseMode = on;
}

void modGeneral::SetCapsLock(bool on) {
  using platform::keyboard::Result;
  Result r = platform::keyboard::set_caps_lock(on);
  // No display means no keyboard to switch; a refusal by the X server is worth saying.
  if (r == Result::kFailed || r == Result::kNoXkb)
    prompt_.Message(std::string("Caps Lock could not be switched ") + (on ? "on" : "off") +
                        (r == Result::kNoXkb ? ": the X server has no keyboard extension." : "."),
                    kProgramTitle, Buttons::kOk, Icon::kExclamation);
}

SetupValues modGeneral::LoadSetup() {
  std::string flavor = GetSetting(kOptions, kOrvaneFlavor);
  std::string ecl = GetSetting(kOptions, kEclType);
  std::string tornvel = GetSetting(kOptions, kTornvelCompile);
  std::string indent = GetSetting(kOptions, kIndent);
  std::string margin = GetSetting(kOptions, kMargin);
  return SetupFromSettings(flavor, ecl, tornvel, indent, margin);
}

bool modGeneral::SaveSetup(const SetupValues& v) {
  if (auto refusal = CheckSetup(v)) {
    prompt_.Message(std::string(*refusal), "", Buttons::kOk, Icon::kNone);
    return false;
  }
  return SaveSetting(kOptions, kOrvaneFlavor, v.orvaneFlavor) && SaveSetting(kOptions, kEclType, v.basicType) &&
         SaveSetting(kOptions, kTornvelCompile, v.tornvelCompile ? "1" : "0") &&
         SaveSetting(kOptions, kMargin, v.margin) && SaveSetting(kOptions, kIndent, v.indent);
}

void modGeneral::ResetDocuments() { Documents.assign(1, DocumentInfo{}); }

}  // namespace penlow
