// The four entry points of libtavrin.so, over the module of module_info.cpp.
#include "objlib/module.h"

PLATFORM_AUTOMATION_ENTRY_POINTS(tavrin::tavrin_module)
