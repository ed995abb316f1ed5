// What an in-process library needs to be found through the registry store: its classes and
// type library, registration, and the four entry points.
//
// Registry layout (under HKEY_CLASSES_ROOT):
//   CLSID\{clsid}                 = description
//     InprocServer32              = absolute library path; ThreadingModel = "Apartment"
//     ProgID / VersionIndependentProgID / TypeLib / Version
//     Control, Insertable, MiscStatus\1, ToolboxBitmap32   (controls only)
//   <ProgID>                      = description; CLSID = {clsid}
//   <VersionIndependentProgID>    = description; CLSID = {clsid}; CurVer = <ProgID>
//   TypeLib\{libid}\<version>     = description; 0\linux = library path; FLAGS; HELPDIR
//     Enums\<enumeration>         one 32-bit value per enumerator, in declaration order
//     CoClasses\<class>           = {clsid}; DefaultInterface = {iid}
//   Interface\{iid}               = interface name; TypeLib = {libid}, Version
#pragma once

#include <string>
#include <vector>

#include "platform/automation/dispatch.h"
#include "platform/automation/types.h"

namespace platform::automation {

struct ClassInfo {
  Guid clsid;
  std::string description;                 // "ZelDynArray Class"
  std::string progid;                      // "Tavrin.ZelDynArray.1" (may be empty)
  std::string version_independent_progid;  // "Tavrin.ZelDynArray" (may be empty)
  CreateFunction create = nullptr;         // null: registered, but not made by the factory
  std::string threading_model = "Apartment";
  bool control = false;         // marked as a control and insertable
  int toolbox_bitmap = 0;       // resource number, 0 for none
  uint32_t misc_status = 0;     // for the content aspect
  bool in_type_library = true;  // its entry names the module's type library
};

struct EnumInfo {
  std::string name;
  std::vector<std::pair<std::string, int32_t>> values;
};

// A class the type library describes, with the interface its objects answer to by default.
struct CoClassInfo {
  std::string name;  // "ZelFile"
  Guid clsid;
  const InterfaceInfo* default_interface = nullptr;
};

struct TypeLibInfo {
  Guid id;
  std::string name;         // "TAVRINLib"
  std::string version;      // "1.0"
  std::string description;  // "Tavrin Control 3.0"
  std::vector<EnumInfo> enums;
  std::vector<const InterfaceInfo*> interfaces;
  std::vector<CoClassInfo> coclasses;
};

struct ModuleInfo {
  std::vector<ClassInfo> classes;
  const TypeLibInfo* type_library = nullptr;
  long* locks = nullptr;  // the library's module_lock_count()
};

// Writes every entry of the module, the library path being `library_path` (absolute).
PLATFORM_AUTOMATION_API HRESULT register_module(const ModuleInfo& m, const std::string& library_path);
// Removes every entry register_module wrote; entries already gone are no failure, and a ProgID
// that names another class is left alone.
PLATFORM_AUTOMATION_API HRESULT unregister_module(const ModuleInfo& m);
// The class factory of one of the module's classes.
PLATFORM_AUTOMATION_API HRESULT module_class_object(const ModuleInfo& m, const Guid& clsid, const Guid& iid,
                                                    void** out);
// Absolute path of the shared object that contains `address` ("" when unknown).
PLATFORM_AUTOMATION_API std::string module_path(const void* address);
// A library's window module: `file_name` in the folder of the shared object that contains
// `self`, loaded only in a process that has Qt Widgets loaded already (so that a program
// without a GUI never pulls Qt in), at most once, and kept for the life of the process (Qt's
// libraries do not unload cleanly). Null without a GUI, or when loading failed, which is said
// once on standard error after `who`.
PLATFORM_AUTOMATION_API void* gui_module(const void* self, const std::string& file_name, const char* who);

// The four entry points, as a library exports them and the loader looks them up.
using RegisterServerFn = HRESULT (*)();
using UnregisterServerFn = HRESULT (*)();
using GetClassObjectFn = HRESULT (*)(const Guid* clsid, const Guid* iid, void** out);
using CanUnloadNowFn = HRESULT (*)();
inline constexpr const char* kRegisterServer = "DllRegisterServer";
inline constexpr const char* kUnregisterServer = "DllUnregisterServer";
inline constexpr const char* kGetClassObject = "DllGetClassObject";
inline constexpr const char* kCanUnloadNow = "DllCanUnloadNow";

}  // namespace platform::automation

// Defines the four entry points of an in-process library over `module_fn`, a function that
// returns its const ModuleInfo&. Use once, at namespace scope, in the library.
#define PLATFORM_AUTOMATION_ENTRY_POINTS(module_fn)                                                       \
  extern "C" __attribute__((visibility("default"))) platform::automation::HRESULT DllRegisterServer() {   \
    std::string path = platform::automation::module_path(reinterpret_cast<const void*>(&module_fn));      \
    if (path.empty()) return platform::automation::SELFREG_E_CLASS;                                       \
    return platform::automation::register_module(module_fn(), path);                                      \
  }                                                                                                       \
  extern "C" __attribute__((visibility("default"))) platform::automation::HRESULT DllUnregisterServer() { \
    return platform::automation::unregister_module(module_fn());                                          \
  }                                                                                                       \
  extern "C" __attribute__((visibility("default"))) platform::automation::HRESULT DllGetClassObject(      \
      const platform::automation::Guid* clsid, const platform::automation::Guid* iid, void** out) {       \
    if (clsid == nullptr || iid == nullptr) return platform::automation::E_POINTER;                       \
    return platform::automation::module_class_object(module_fn(), *clsid, *iid, out);                     \
  }                                                                                                       \
  extern "C" __attribute__((visibility("default"))) platform::automation::HRESULT DllCanUnloadNow() {     \
    return platform::automation::module_lock_count() == 0 ? platform::automation::S_OK                    \
                                                          : platform::automation::S_FALSE;                \
  }
