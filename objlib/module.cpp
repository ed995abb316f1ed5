#include "objlib/module.h"

#include "objlib/dynarray/zel_dyn_array.h"
#include "objlib/ids.h"

namespace tavrin {

namespace {

const au::TypeLibInfo& type_library() {
  static const au::TypeLibInfo tl{
      kLibId,
      "TAVRINLib",
      "1.0",
      "Tavrin Control 3.0",
      {
          {"enumTransport", {{"Default", 0}, {"TCP", 1}, {"LAN", 2}}},
          {"enumDataBaseType", {{"DefaultDB", 0}, {"Orvane", 1}, {"Vondrel", 2}}},
          {"enumLockStrategy", {{"None", 0}, {"Exclusive", 1}, {"Shared", 2}}},
          {"enumBlockingStrategy", {{"Wait", 1}, {"Return", 2}}},
      },
      {&ZelDynArray::interface_info()},
  };
  return tl;
}

}  // namespace

const au::ModuleInfo& tavrin_module() {
  static const au::ModuleInfo m{
      {
          {kClsidZelDynArray, "ZelDynArray Class", "Tavrin.ZelDynArray.1", "Tavrin.ZelDynArray",
           &au::create_object<ZelDynArray>},
      },
      &type_library(),
      &au::module_lock_count(),
  };
  return m;
}

}  // namespace tavrin

PLATFORM_AUTOMATION_ENTRY_POINTS(tavrin::tavrin_module)
