// What the editor windows' code tools read besides the program: the keyword lists of
// "Zelref.txt" as the analysis engine takes them (the colouring's own lists) and the hover lines
// of "Hover.txt" beside it, and the engine's name for a connection's kind of server.
#pragma once

#include "analysis/hover.h"
#include "analysis/vocabulary.h"
#include "connections/database.h"
#include "editor/core/syntax.h"

#include <filesystem>
#include <memory>
#include <string>

namespace penlow {

// Orvane for a document without a connection, whose server is not known yet.
analysis::ServerKind AnalysisKind(DatabaseKind kind);

analysis::Vocabulary MakeVocabulary(const SyntaxLists& lists);

// The hover lines of a file; empty, with problem set, when it cannot be read or holds none.
analysis::HoverTable ReadHoverTable(const std::filesystem::path& file, std::string* problem);

}  // namespace penlow
