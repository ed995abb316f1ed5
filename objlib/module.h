// The library as an in-process server: its classes, its type library and its entry points.
#pragma once

#include "platform/automation/automation.h"

namespace tavrin {

// Every class a client can create through the library's class factory, and the type library
// "TAVRINLib" that describes the library's interfaces.
const platform::automation::ModuleInfo& tavrin_module();

}  // namespace tavrin
