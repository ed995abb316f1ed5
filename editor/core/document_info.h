// One slot of the document table. Apart from the table so that the module state, which keeps the
// slots, needs nothing of the procedures that work on them.
#pragma once

#include <optional>
#include <string>

namespace penlow {

class DocumentView;

// One slot of the table; slot 0 never holds a document.
struct DocumentInfo {
  DocumentView* Form = nullptr;
  bool Modified = false;
  bool Named = false;
  std::string ConnectionName;
  std::string DatabaseType;
  std::string FileName;
  std::string ProgramName;
  bool InUse = false;
  // The window was asked to close and its user chose to save the new program first: it closes
  // once Save As has written the text, and stays when Save As is cancelled.
  bool CloseAfterSaveAs = false;
  // The server's copy as it was read at open or after the last save: a save first checks that
  // the server still has it, so that nobody else's change is overwritten unasked.
  std::optional<std::string> Baseline;
};

}  // namespace penlow
