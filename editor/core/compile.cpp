/*
 * Compiles a document's stored program on its server through the connection's live session, using
 * the saved compile settings.
 */
#include "editor/core/compile.h"

#include "editor/core/document_info.h"

namespace penlow {

std::optional<std::string> CompileDocument(Connections& connections, const DocumentInfo& doc) {
  // Unnamed documents, and kinds other than Orvane, Vondrel and Quen, return nothing without a
  // message.
  if (!doc.Named) return std::nullopt;
  DatabaseKind kind = KindOfType(doc.DatabaseType);
  if (kind != DatabaseKind::kOrvane && kind != DatabaseKind::kVondrel && kind != DatabaseKind::kQuen)
    return std::nullopt;
  DatabaseSession* session = connections.Session(doc.ConnectionName);
  if (!session) {
    connections.prompt().Message(
        "Connection " + doc.ConnectionName + " is not logged in; open the program again to log in.", "Compile",
        Buttons::kOk, Icon::kExclamation);
    return std::nullopt;
  }
  return session->Compile(doc.FileName, doc.ProgramName, LoadCompileOptions(connections));
}

}  // namespace penlow
