// libquenclodbc.so: the four entry points over the module description.
#include "quen/module.h"

PLATFORM_AUTOMATION_ENTRY_POINTS(quenclodbc::quenclodbc_module)
