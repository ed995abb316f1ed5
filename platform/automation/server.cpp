/*
 * Writes and removes the registry store entries that let an in-process library's classes, type
 * library and interfaces be found, and answers class-object requests from a module's class list.
 * register_module walks the ModuleInfo and sends every key through a Writer that stops at the
 * first failed write and raises it as an error; on failure it calls unregister_module, which
 * deletes each entry tree and treats a key that is already gone as removed. gui_module loads a
 * sibling shared object once per path, only while Qt Widgets is in the process, and caches handles
 * and failures under a mutex.
 */
#include "platform/automation/server.h"

#include <dlfcn.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>

#include "platform/registry/registry.h"

namespace platform::automation {

namespace reg = platform::registry;

namespace {

constexpr const char* kPlatformSubkey = "linux";  // where the type library names its file

// Writes HKCR\path's default value (and, when name is given, one more named string).
class Writer {
 public:
  // Stays S_OK until a write fails, then holds SELFREG_E_CLASS; every write method returns at once
  // after that, so only the first failure is raised and later keys are skipped.
  HRESULT status() const { return hr_; }

  void key(const std::string& path, const std::string& default_value) { value(path, "", default_value); }
  void value(const std::string& path, const std::string& name, const std::string& text) {
    if (failed(hr_)) return;
    reg::KeyHolder k;
    reg::Status s = reg::create_key(reg::HKEY_CLASSES_ROOT, path, k.out());
    if (s == reg::kSuccess) s = reg::set_string(k.get(), name, text);
    if (s != reg::kSuccess) fail(path, s);
  }
  void dword(const std::string& path, const std::string& name, uint32_t v) {
    if (failed(hr_)) return;
    reg::KeyHolder k;
    reg::Status s = reg::create_key(reg::HKEY_CLASSES_ROOT, path, k.out());
    if (s == reg::kSuccess) s = reg::set_dword(k.get(), name, v);
    if (s != reg::kSuccess) fail(path, s);
  }
  void empty_key(const std::string& path) {
    if (failed(hr_)) return;
    reg::KeyHolder k;
    if (reg::Status s = reg::create_key(reg::HKEY_CLASSES_ROOT, path, k.out()); s != reg::kSuccess) fail(path, s);
  }

 private:
  // The message carries the full key path and the store's own error text, so whoever reads the
  // thread's error info can tell which key could not be written.
  void fail(const std::string& path, reg::Status s) {
    hr_ = SELFREG_E_CLASS;
    std::string msg = "cannot write HKEY_CLASSES_ROOT\\" + path + " (registry error " + std::to_string(s) + ": " +
                      reg::last_error_message() + ")";
    raise_error(u"registration", from_utf8(msg), hr_);
  }
  HRESULT hr_ = S_OK;
};

// "/opt/x/lib.so" gives "/opt/x"; "/lib.so" (slash at index 0) and a name without any slash both
// give "/".
std::string folder_of(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
}

HRESULT remove(const std::string& path) {
  reg::Status s = reg::delete_tree(reg::HKEY_CLASSES_ROOT, path);
  // A missing key counts as removed, so unregistering twice, or after a partial registration,
  // still succeeds.
  return s == reg::kSuccess || s == reg::kErrorFileNotFound ? S_OK : hr_from_win32(s);
}

// Removes a ProgID key only while it still names this class.
HRESULT remove_progid(const std::string& progid, const Guid& clsid) {
  if (progid.empty()) return S_OK;
  reg::KeyHolder k;
  reg::Status s = reg::open_key(reg::HKEY_CLASSES_ROOT, progid + "\\CLSID", k.out());
  // A ProgID key without a CLSID subkey names no class, so it is deleted outright.
  if (s == reg::kErrorFileNotFound) return remove(progid);
  if (s != reg::kSuccess) return hr_from_win32(s);
  std::string named;
  s = reg::get_string(k.get(), "", &named);
  k.reset();
  Guid g;
  // The key is kept only when its CLSID value reads as a GUID that differs from this class; an
  // unreadable or unparsable value falls through and the whole ProgID tree is deleted.
  if (s == reg::kSuccess && parse_guid(named, &g) && !(g == clsid)) return S_OK;
  return remove(progid);
}

// Removes a key when nothing is left below it (the type library's own key after its version).
HRESULT remove_if_empty(const std::string& path) {
  reg::KeyHolder k;
  reg::Status s = reg::open_key(reg::HKEY_CLASSES_ROOT, path, k.out());
  if (s == reg::kErrorFileNotFound) return S_OK;
  if (s != reg::kSuccess) return hr_from_win32(s);
  std::string name;
  // Index 0 enumerating successfully means at least one subkey or value exists, for example
  // another version of the same type library keeps TypeLib\{libid} alive.
  bool has_key = reg::enum_key(k.get(), 0, &name) == reg::kSuccess;
  bool has_value = reg::enum_value(k.get(), 0, &name, nullptr, nullptr) == reg::kSuccess;
  k.reset();
  return has_key || has_value ? S_OK : remove(path);
}

}  // namespace

std::string to_string(const Guid& g) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.data1, g.data2, g.data3,
                g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4], g.data4[5], g.data4[6], g.data4[7]);
  return buf;
}

std::string module_path(const void* address) {
  Dl_info info{};
  // dladdr finds the shared object mapped at the address; realpath then resolves symbolic links
  // and relative names, so the path written to InprocServer32 is canonical.
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return "";
  char resolved[PATH_MAX];
  if (realpath(info.dli_fname, resolved) == nullptr) return "";
  return resolved;
}

void* gui_module(const void* self, const std::string& file_name, const char* who) {
  // RTLD_NOLOAD only tests whether Qt Widgets is loaded; the extra reference it takes is dropped
  // at once by dlclose.
  if (void* widgets = dlopen("libQt6Widgets.so.6", RTLD_NOW | RTLD_NOLOAD); widgets != nullptr) {
    dlclose(widgets);
  } else {
    return nullptr;
  }
  static std::mutex mutex;
  static std::map<std::string, void*> loaded;  // failures too, so they are said once
  const std::string path = (std::filesystem::path(module_path(self)).parent_path() / file_name).string();
  std::lock_guard<std::mutex> lock(mutex);
  auto it = loaded.find(path);
  if (it == loaded.end()) {
    // Handles are never closed here, so a returned pointer stays valid for the life of the
    // process.
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) std::fprintf(stderr, "%s: %s\n", who, dlerror());
    it = loaded.emplace(path, h).first;
  }
  return it->second;
}

HRESULT register_module(const ModuleInfo& m, const std::string& library_path) {
  // A relative path would be stored exactly as given, so it is refused before any key is written.
  if (library_path.empty() || library_path[0] != '/') return E_INVALIDARG;
  Writer w;
  const TypeLibInfo* tl = m.type_library;
  for (const ClassInfo& c : m.classes) {
    const std::string clsid = to_string(c.clsid);
    const std::string base = "CLSID\\" + clsid;
    // ProgID keys get a CLSID back link; remove_progid reads it on unregistration to decide
    // whether the ProgID still belongs to this class.
    w.key(base, c.description);
    w.key(base + "\\InprocServer32", library_path);
    w.value(base + "\\InprocServer32", "ThreadingModel", c.threading_model);
    if (!c.progid.empty()) {
      w.key(base + "\\ProgID", c.progid);
      w.key(c.progid, c.description);
      w.key(c.progid + "\\CLSID", clsid);
    }
    if (!c.version_independent_progid.empty()) {
      w.key(base + "\\VersionIndependentProgID", c.version_independent_progid);
      w.key(c.version_independent_progid, c.description);
      w.key(c.version_independent_progid + "\\CLSID", clsid);
      if (!c.progid.empty()) w.key(c.version_independent_progid + "\\CurVer", c.progid);
    }
    if (tl != nullptr && c.in_type_library) {
      w.key(base + "\\TypeLib", to_string(tl->id));
      w.key(base + "\\Version", tl->version);
    }
    if (c.control) {
      w.empty_key(base + "\\Control");
      w.empty_key(base + "\\Insertable");
      w.key(base + "\\MiscStatus", "0");
      w.key(base + "\\MiscStatus\\1", std::to_string(c.misc_status));
      if (c.toolbox_bitmap != 0) {
        w.key(base + "\\ToolboxBitmap32", library_path + ", " + std::to_string(c.toolbox_bitmap));
      }
    }
  }
  if (tl != nullptr) {
    const std::string libid = to_string(tl->id);
    const std::string base = "TypeLib\\" + libid + "\\" + tl->version;
    w.key(base, tl->description);
    w.key(base + "\\0\\" + kPlatformSubkey, library_path);
    w.key(base + "\\FLAGS", "0");
    w.key(base + "\\HELPDIR", folder_of(library_path));
    for (const EnumInfo& e : tl->enums) {
      w.empty_key(base + "\\Enums\\" + e.name);
      for (const auto& [name, value] : e.values) {
        // The signed value is stored as its 32-bit pattern: -1 is written as 0xFFFFFFFF and reads
        // back as -1 once cast to int32_t.
        w.dword(base + "\\Enums\\" + e.name, name, static_cast<uint32_t>(value));
      }
    }
    for (const CoClassInfo& c : tl->coclasses) {
      const std::string cbase = base + "\\CoClasses\\" + c.name;
      w.key(cbase, to_string(c.clsid));
      if (c.default_interface != nullptr) w.value(cbase, "DefaultInterface", to_string(c.default_interface->iid()));
    }
    for (const InterfaceInfo* i : tl->interfaces) {
      const std::string ibase = "Interface\\" + to_string(i->iid());
      w.key(ibase, to_utf8(i->name()));
      w.key(ibase + "\\TypeLib", libid);
      w.value(ibase + "\\TypeLib", "Version", tl->version);
    }
  }
  // The thread's error info is saved before the cleanup and restored after it, so the first write
  // failure stays the error the caller reads, whatever the removals do.
  if (failed(w.status())) {
    ErrorInfo info;
    get_error_info(&info);
    unregister_module(m);  // leave no half registration behind
    set_error_info(std::move(info));
  }
  return w.status();
}

HRESULT unregister_module(const ModuleInfo& m) {
  HRESULT result = S_OK;
  // Every removal is attempted even after one fails; result keeps only the first failure.
  auto note = [&](HRESULT hr) {
    if (failed(hr) && succeeded(result)) result = hr;
  };
  for (const ClassInfo& c : m.classes) {
    note(remove_progid(c.progid, c.clsid));
    note(remove_progid(c.version_independent_progid, c.clsid));
    note(remove("CLSID\\" + to_string(c.clsid)));
  }
  if (const TypeLibInfo* tl = m.type_library; tl != nullptr) {
    const std::string libid = "TypeLib\\" + to_string(tl->id);
    note(remove(libid + "\\" + tl->version));
    // The version key goes first, so the libid key is deleted only when no other version or value
    // is left below it.
    note(remove_if_empty(libid));
    for (const InterfaceInfo* i : tl->interfaces) note(remove("Interface\\" + to_string(i->iid())));
  }
  return result;
}

HRESULT module_class_object(const ModuleInfo& m, const Guid& clsid, const Guid& iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  for (const ClassInfo& c : m.classes) {
    // Linear search; the first class with a matching CLSID gets a factory that shares the module's
    // lock counter.
    if (c.clsid == clsid) return make_class_factory(c.create, m.locks, iid, out);
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

}  // namespace platform::automation
