// What compiling says to a server and what its compiler says back: the command texts, built here
// once for every kind's session to send its own way, and the listing's line references. No
// session and no settings store, so that the database layer can use it.
#pragma once

#include "connections/database_kind.h"

#include <string>
#include <string_view>
#include <vector>

namespace penlow {

// The compile settings of the Setup window (section "Options").
struct CompileOptions {
  std::string OrvaneFlavor;    // "Orvane-Flavor": appended as " +$" + text when not empty
  std::string EclType;         // "ECL-Type": Vondrel's BASICTYPE unless "U" or empty
  std::string TornvelCompile;  // "Tornvel-Compile": "1" adds " (o" to the Quen command
};

// "BASIC file program" with the kind's additions.
std::string CompileCommand(DatabaseKind kind, std::string_view file, std::string_view program,
                           const CompileOptions& options);
// The dialect command Vondrel sends before compiling, or empty when none is due.
std::string BasicTypeCommand(const CompileOptions& options);
// The server's re-indent command (Orvane).
std::string FormatCommand(std::string_view file, std::string_view program);

// How the compiler's output gives its verdict on a line: "*** Error line N: why".
inline constexpr std::string_view kCompilerErrorPrefix = "*** Error line ";

// A line of the compiler's output that quotes a line of the compiled program in the listing
// form "0012 text": where it is in the message and which line (1-based) it names.
struct CompilerLineRef {
  size_t start = 0;   // offset of the listing line in the message
  size_t length = 0;  // up to its line end
  int line = 0;
};
std::vector<CompilerLineRef> CompilerLineRefs(std::string_view message);

}  // namespace penlow
