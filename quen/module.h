// The module description of libquenclodbc.so (classes, type library), for its entry points and tests.
#pragma once

#include "platform/automation/automation.h"

namespace quenclodbc {
const platform::automation::ModuleInfo& quenclodbc_module();
}
