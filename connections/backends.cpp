/*
 * Picks a backend by kind: Orvane and Vondrel share the Tavrin backend, Quen has its own, and
 * every other kind gets null.
 */
#include "connections/backends.h"

#include "connections/quen_backend.h"
#include "connections/tavrin_backend.h"

namespace penlow {

std::unique_ptr<DatabaseBackend> MakeBackend(DatabaseKind kind, DatabaseReporter& reporter) {
  switch (kind) {
    case DatabaseKind::kOrvane:
    case DatabaseKind::kVondrel: return MakeTavrinBackend(kind, reporter);
    case DatabaseKind::kQuen: return MakeQuenBackend(reporter);
    default: return nullptr;
  }
}

}  // namespace penlow
