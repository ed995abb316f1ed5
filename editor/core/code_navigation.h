// From a name in a program to the other programs of its connection: the program a CALL, ENTER,
// CHAIN or include names, the files of the account that hold it, and every reference to a name
// in the account's programs. Nothing here draws: the session shows its own failures, and the
// caller shows the progress of a search and may stop it.
#pragma once

#include "analysis/analysis.h"
#include "analysis/queries.h"
#include "connections/database.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace penlow {

struct ProgramTarget {
  std::string file;  // empty: the statement names none
  std::string program;
  bool operator==(const ProgramTarget&) const = default;
};

// The program a name leads to: an include's item in its file (the program's own file when it
// names none); the subroutine of CALL or ENTER, without the * or ! of a catalogued name; the
// program of CHAIN "RUN file program", else the verb its command starts with. Nothing for
// labels and variables, and for a CHAIN without a command.
std::optional<ProgramTarget> ProgramTargetOf(const analysis::NameRef& name, std::string_view own_file);

// The program files of the session that hold a program of that name: the own file alone when it
// does, else every file that does, in the server's order. False after a listing failed (the
// session showed why).
bool FilesHoldingProgram(DatabaseSession& session, const std::string& program, const std::string& own_file,
                         std::vector<std::string>* files);

struct AccountReference {
  std::string file;
  std::string program;
  analysis::Span where;
  std::string text;  // the line's text
};

struct AccountSearch {
  std::vector<AccountReference> references;  // by file (as listed), program (by name), then place
  int programs = 0;                          // the programs of the account's files
  int searched = 0;                          // of them, read and searched
  bool cancelled = false;
  bool failed = false;  // a listing or a read failed (shown by the session); the rest was searched
};

// Called as the search goes: while the files are listed (total 0), then before each program is
// read (done of total searched). False stops the search.
using SearchProgress = std::function<bool(int done, int total, const std::string& file, const std::string& program)>;
// The text of a program as an open window holds it, searched in place of the stored one.
using OpenProgramText = std::function<std::optional<std::string>(const std::string& file, const std::string& program)>;

// Every reference to the name in every program of the session's program files. The session is
// used on the caller's thread alone; each text is searched on a thread of the search's own while
// the next one is read.
AccountSearch FindReferencesInAccount(DatabaseSession& session, const analysis::Vocabulary& vocabulary,
                                      const analysis::NameRef& name, const analysis::Options& options,
                                      const SearchProgress& progress, const OpenProgramText& open_text = {});

// The references to the name in one text, with their lines' text.
std::vector<AccountReference> ReferencesInText(std::string_view text, const analysis::Vocabulary& vocabulary,
                                               const analysis::NameRef& name, const analysis::Options& options,
                                               const std::string& file, const std::string& program);

}  // namespace penlow
