// The editor's per-machine settings: the tree below HKEY_LOCAL_MACHINE\Software\Penlow in the
// registry store. Names and values are bytes in the ANSI code page.
//
//   Options      ToUpperCase, Orvane-Flavor, ECL-Type, Tornvel-Compile, Margin, Indent (strings)
//   Connections  one multi-string per connection profile: type, server address, account
//   RecentFiles  RecentFile0 (newest) .. RecentFile19: connection, file, program
#pragma once

#include <string>
#include <string_view>

namespace penlow {

inline constexpr std::string_view kRootKey = "Software\\Penlow";

inline constexpr std::string_view kOptions = "Options";
inline constexpr std::string_view kConnections = "Connections";
inline constexpr std::string_view kRecentFiles = "RecentFiles";

inline constexpr std::string_view kToUpperCase = "ToUpperCase";
inline constexpr std::string_view kOrvaneFlavor = "Orvane-Flavor";
inline constexpr std::string_view kEclType = "ECL-Type";
inline constexpr std::string_view kTornvelCompile = "Tornvel-Compile";
inline constexpr std::string_view kMargin = "Margin";
inline constexpr std::string_view kIndent = "Indent";

// Values are read into a buffer of this many characters; with the terminating NUL that leaves
// 254 characters of a stored value.
inline constexpr size_t kSettingBufferSize = 255;

// The registry path of a section: Software\Penlow\<section>.
std::string SectionPath(std::string_view section);

// Reads a value the way GetSetting does and returns the store's status (0 = success; a missing
// value is success with an empty result). A missing section key is created, without values,
// and reads as empty. The text is the stored bytes without the terminating NUL, cut to 254
// characters, with leading and trailing spaces trimmed. The value's type is not examined.
long ReadSetting(std::string_view section, std::string_view name, std::string* value);

// Stores a plain string (with its NUL), creating the section key when needed.
long WriteSetting(std::string_view section, std::string_view name, std::string_view value);

// A line for the user about a failed settings operation.
std::string SettingsFailureText(long status, std::string_view section, std::string_view name, bool writing);

}  // namespace penlow
