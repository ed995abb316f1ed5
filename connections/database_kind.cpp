#include "connections/database_kind.h"

#include <string>

namespace penlow {

DatabaseKind KindOfType(std::string_view type) {
  std::string t(type);
  for (char& c : t)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (t == "ORVANE") return DatabaseKind::kOrvane;
  if (t == "VONDREL") return DatabaseKind::kVondrel;
  if (t == "GANTH QUEN") return DatabaseKind::kQuen;
  if (t == "JBASE") return DatabaseKind::kJBase;
  return DatabaseKind::kUnknown;
}

}  // namespace penlow
