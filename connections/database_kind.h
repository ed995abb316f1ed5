// The kinds of server the editor reaches. Apart from the database layer so that what only names
// a kind (the compile commands, the analysis dialect) needs none of the layer.
#pragma once

#include <string_view>

namespace penlow {

enum class DatabaseKind { kOrvane, kVondrel, kQuen, kJBase, kUnknown };

// The kind a profile's type text names, compared upper-cased.
DatabaseKind KindOfType(std::string_view type);

}  // namespace penlow
