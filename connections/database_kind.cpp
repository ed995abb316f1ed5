/*
 * Maps a profile's type text, compared upper-cased, to a DatabaseKind; any other text, including
 * empty text, gives kUnknown.
 */
#include "connections/database_kind.h"

#include <string>

#include "platform/text/ascii.h"

namespace penlow {

DatabaseKind KindOfType(std::string_view type) {
  const std::string t = platform::text::upper(type);
  if (t == "ORVANE") return DatabaseKind::kOrvane;
  if (t == "VONDREL") return DatabaseKind::kVondrel;
  if (t == "GANTH QUEN") return DatabaseKind::kQuen;
  if (t == "JBASE") return DatabaseKind::kJBase;
  return DatabaseKind::kUnknown;
}

}  // namespace penlow
