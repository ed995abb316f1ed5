// Orvane and Vondrel through the object library's session control, created by its registered
// class and called by member name.
#pragma once

#include "connections/database.h"

#include <memory>
#include <string_view>

namespace penlow {

inline constexpr std::string_view kSessionClass = "Tavrin.ZeloaifCtrl";

// The listing commands, sent as they stand.
inline constexpr std::string_view kOrvaneFileSelect = "SSELECT VOC WITH F1 LIKE ...F...";
// The directory files (types 1 and 19) picked by the server from the type its VOC dictionary
// gives each file, so that the listing opens none of them; where that select is refused or
// selects nothing, the files are opened one by one.
inline constexpr std::string_view kOrvaneDirectoryFileSelect = "SSELECT VOC WITH FILE.TYPE = 1 OR WITH FILE.TYPE = 19";
inline constexpr std::string_view kVondrelFileSelect = "SSELECT VOC WITH F1 LIKE ...DIR...";

// The backend of kind kOrvane or kVondrel.
std::unique_ptr<DatabaseBackend> MakeTavrinBackend(DatabaseKind kind, DatabaseReporter& reporter);

}  // namespace penlow
