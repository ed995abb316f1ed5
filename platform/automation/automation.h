// The automation layer: objects, dispatch, variants, errors, registration and loading.
// Single-threaded apartment only: see types.h.
#pragma once

#include "platform/automation/client.h"
#include "platform/automation/dispatch.h"
#include "platform/automation/persist.h"
#include "platform/automation/server.h"
#include "platform/automation/types.h"
#include "platform/automation/variant.h"
