// The backend of each kind of server, for whoever logs in without knowing which kinds exist.
#pragma once

#include "connections/database.h"

#include <memory>

namespace penlow {

// The backend of a kind; null for jBase and unknown kinds, which have none.
std::unique_ptr<DatabaseBackend> MakeBackend(DatabaseKind kind, DatabaseReporter& reporter);

}  // namespace penlow
