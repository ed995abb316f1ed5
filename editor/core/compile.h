// Compiling a program on its server: its settings and its session. The texts compiling sends and
// reads are in compile_text.h.
#pragma once

#include "editor/core/compile_text.h"

#include <optional>
#include <string>

namespace penlow {

class modGeneral;
struct DocumentInfo;

// The compile settings as the Setup window stored them.
CompileOptions LoadCompileOptions(modGeneral& general);

// Compiles the document's program as stored on its server. The message to show in "System
// Messages", or nothing: an unnamed document, a kind without a compiler, a session that is
// gone or an error that was already shown.
std::optional<std::string> CompileDocument(modGeneral& general, const DocumentInfo& doc);

}  // namespace penlow
