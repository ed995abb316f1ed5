// Compiling a document's program on its server through its session. The texts compiling sends
// and reads are in connections/compile_text.h, the compile settings in connections.h.
#pragma once

#include "connections/connections.h"

#include <optional>
#include <string>

namespace penlow {

struct DocumentInfo;

// Compiles the document's program as stored on its server. The message to show in "System
// Messages", or nothing: an unnamed document, a kind without a compiler, a session that is
// gone or an error that was already shown.
std::optional<std::string> CompileDocument(Connections& connections, const DocumentInfo& doc);

}  // namespace penlow
