#include "editor/core/compile.h"

#include "editor/core/general.h"

namespace penlow {

CompileOptions LoadCompileOptions(modGeneral& general) {
  CompileOptions o;
  o.OrvaneFlavor = general.GetSetting("Options", "Orvane-Flavor");
  o.EclType = general.GetSetting("Options", "ECL-Type");
  o.TornvelCompile = general.GetSetting("Options", "Tornvel-Compile");
  return o;
}

std::optional<std::string> CompileDocument(modGeneral& general, const DocumentInfo& doc) {
  if (!doc.Named) return std::nullopt;
  DatabaseKind kind = KindOfType(doc.DatabaseType);
  if (kind != DatabaseKind::kOrvane && kind != DatabaseKind::kVondrel && kind != DatabaseKind::kQuen)
    return std::nullopt;
  DatabaseSession* session = general.Session(doc.ConnectionName);
  if (!session) {
    general.prompt().Message("Connection " + doc.ConnectionName + " is not logged in; open the program again to log in.",
                             "Compile", Buttons::kOk, Icon::kExclamation);
    return std::nullopt;
  }
  return session->Compile(doc.FileName, doc.ProgramName, LoadCompileOptions(general));
}

}  // namespace penlow
