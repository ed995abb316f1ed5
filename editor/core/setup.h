// What the Setup window edits: the Options values with the defaults it shows, the choices of
// its lists, and the one check it makes before saving.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace penlow {

inline constexpr std::array<std::string_view, 6> kOrvaneFlavors = {"GANTH", "INFORMATION", "REALITY",
                                                                   "IN2",   "DEFAULT",     "PIOPEN"};
inline constexpr std::array<std::string_view, 4> kBasicTypes = {"U", "P", "R", "M"};

inline constexpr std::string_view kDefaultBasicType = "U";
inline constexpr std::string_view kDefaultTornvelCompile = "0";
inline constexpr std::string_view kDefaultIndent = "3";
inline constexpr std::string_view kDefaultMargin = "7";

inline constexpr std::string_view kIndentGreaterThanMargin = "The Indent cannot be greater then the Margin";

struct SetupValues {
  std::string orvaneFlavor;     // Orvane-Flavor, free text
  std::string basicType;        // ECL-Type
  bool tornvelCompile = false;  // Tornvel-Compile "1"
  std::string indent;           // Indent, as typed
  std::string margin;           // Margin, as typed
  int localHistory = 20;        // LocalHistory: copies kept of each program's replaced text
};

// The values shown from the stored settings (each as GetSetting reads it): empty ECL-Type,
// Tornvel-Compile, Indent and Margin show their defaults; the flavour stays empty.
SetupValues SetupFromSettings(std::string_view flavor, std::string_view eclType, std::string_view tornvel,
                              std::string_view indent, std::string_view margin);

// The message that refuses a save, or nothing when the values may be stored. Only the indent
// is checked against the margin, both read as numbers; other text is stored as typed.
std::optional<std::string_view> CheckSetup(const SetupValues& v);

}  // namespace penlow
