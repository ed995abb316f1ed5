/*
 * Resolves class names to class identifiers through the registry store, loads the in-process
 * library that a class names, and calls members on the objects it creates. A name becomes a CLSID
 * through HKCR values, then an InprocServer32 path, then a loaded library's class-object entry, an
 * IClassFactory, and finally an IDispatch held by Auto. Loaded libraries are cached in a
 * function-local map keyed by path. A library stays loaded until free_unused_libraries finds that
 * its can-unload entry answers S_OK. Loader failures come back as a result code and are also
 * stored as the thread's error information, with the loader's text appended.
 */
#include "platform/automation/client.h"

#include <dlfcn.h>

#include <cstdio>
#include <map>

#include "platform/automation/server.h"
#include "platform/registry/registry.h"

namespace platform::automation {

namespace reg = platform::registry;

namespace {

std::u16string widen(std::string_view s) { return from_utf8(s); }

// Reads the string stored under the empty value name of an HKCR key. A missing key or value gives
// REGDB_E_CLASSNOTREG; any other registry failure gives REGDB_E_READREGDB.
HRESULT read_default(const std::string& path, std::string* out) {
  reg::KeyHolder k;
  reg::Status s = reg::open_key(reg::HKEY_CLASSES_ROOT, path, k.out());
  if (s == reg::kSuccess) s = reg::get_string(k.get(), "", out);
  if (s == reg::kErrorFileNotFound) return REGDB_E_CLASSNOTREG;
  return s == reg::kSuccess ? S_OK : REGDB_E_READREGDB;
}

// Libraries loaded by this process, by path. Used from the apartment's thread only.
struct Library {
  void* handle = nullptr;
  GetClassObjectFn get_class_object = nullptr;
  // Optional: a library without this entry is never closed by free_unused_libraries.
  CanUnloadNowFn can_unload = nullptr;
};
std::map<std::string, Library>& libraries() {
  static std::map<std::string, Library> libs;
  return libs;
}

// dlerror also clears the pending message. hr is returned unchanged so callers can return this
// call directly.
HRESULT load_error(HRESULT hr, const std::string& what) {
  const char* e = dlerror();
  std::string msg = what + (e != nullptr ? std::string(": ") + e : std::string());
  set_error_info(ErrorInfo{kNullGuid, u"loader", widen(msg), hr});
  return hr;
}

// Opens the library only for this one call and closes it again, apart from the libraries() cache.
// A relative or empty path gives E_INVALIDARG.
HRESULT call_entry(const std::string& path, const char* entry) {
  if (path.empty() || path[0] != '/') return E_INVALIDARG;
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (h == nullptr) return load_error(CO_E_DLLNOTFOUND, "cannot load " + path);
  auto fn = reinterpret_cast<RegisterServerFn>(dlsym(h, entry));
  // A missing entry point gives CO_E_ERRORINDLL, and the handle is still closed below.
  HRESULT hr = fn != nullptr ? fn() : load_error(CO_E_ERRORINDLL, path + " has no " + entry);
  dlclose(h);
  return hr;
}

}  // namespace

HRESULT clsid_from_progid(std::string_view progid, Guid* out) {
  if (out == nullptr) return E_POINTER;
  std::string name(progid);
  // A backslash would let the name reach into another key's subkeys, so it is rejected as a bad
  // class string.
  if (name.empty() || name.find('\\') != std::string::npos) return CO_E_CLASSSTRING;
  std::string text;
  HRESULT hr = read_default(name + "\\CLSID", &text);
  if (hr == REGDB_E_CLASSNOTREG) {
    // A version-independent ProgID may name its current version instead.
    std::string current;
    // CurVer is followed one level only. A CurVer naming itself or holding a backslash is ignored,
    // so the lookup can neither loop nor escape. Example: "App.Doc" with no CLSID key but CurVer
    // "App.Doc.2" reads "App.Doc.2\CLSID".
    if (succeeded(read_default(name + "\\CurVer", &current)) && current != name &&
        current.find('\\') == std::string::npos) {
      hr = read_default(current + "\\CLSID", &text);
    }
  }
  // Other registry failures pass through as they are. A CLSID value that does not parse also gives
  // CO_E_CLASSSTRING.
  if (hr == REGDB_E_CLASSNOTREG) return CO_E_CLASSSTRING;
  if (failed(hr)) return hr;
  return parse_guid(text, out) ? S_OK : CO_E_CLASSSTRING;
}

HRESULT clsid_from_string(std::string_view text, Guid* out) {
  if (out == nullptr) return E_POINTER;
  // A leading '{' alone decides the form, so a malformed "{..." is never retried as a ProgID.
  if (!text.empty() && text.front() == '{') return parse_guid(text, out) ? S_OK : CO_E_CLASSSTRING;
  return clsid_from_progid(text, out);
}

HRESULT progid_from_clsid(const Guid& clsid, std::string* out) {
  if (out == nullptr) return E_POINTER;
  return read_default("CLSID\\" + to_string(clsid) + "\\ProgID", out);
}

HRESULT get_class_object(const Guid& clsid, const Guid& iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  std::string path;
  HRESULT hr = read_default("CLSID\\" + to_string(clsid) + "\\InprocServer32", &path);
  if (failed(hr)) return hr;
  if (path.empty() || path[0] != '/') {
    // Only absolute paths: a bare name would send the loader searching.
    set_error_info(ErrorInfo{kNullGuid, u"loader", widen("not an absolute library path: " + path), CO_E_DLLNOTFOUND});
    return CO_E_DLLNOTFOUND;
  }
  auto& libs = libraries();
  auto it = libs.find(path);
  if (it == libs.end()) {
    // Clears any stale loader message so that load_error reports only this dlopen's failure.
    dlerror();
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) return load_error(CO_E_DLLNOTFOUND, "cannot load " + path);
    Library lib;
    lib.handle = h;
    lib.get_class_object = reinterpret_cast<GetClassObjectFn>(dlsym(h, kGetClassObject));
    // Only the class-object entry is required; the can-unload entry may be absent.
    lib.can_unload = reinterpret_cast<CanUnloadNowFn>(dlsym(h, kCanUnloadNow));
    if (lib.get_class_object == nullptr) {
      HRESULT e = load_error(CO_E_ERRORINDLL, path + " has no " + kGetClassObject);
      dlclose(h);
      return e;
    }
    // Only a library that has the class-object entry is cached. Later requests for any class
    // served by the same path reuse this handle without reopening it.
    it = libs.emplace(path, lib).first;
  }
  return it->second.get_class_object(&clsid, &iid, out);
}

HRESULT create_instance(const Guid& clsid, const Guid& iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  ComPtr<IClassFactory> factory;
  // The factory reference is released when the ComPtr goes out of scope. No outer object is
  // passed, so aggregation is never requested.
  HRESULT hr = get_class_object(clsid, IClassFactory::iid, factory.out());
  if (failed(hr)) return hr;
  return factory->CreateInstance(nullptr, iid, out);
}

void free_unused_libraries() {
  auto& libs = libraries();
  for (auto it = libs.begin(); it != libs.end();) {
    // Only an exact S_OK unloads; S_FALSE or any failure keeps the library. erase returns the next
    // iterator, so the walk continues safely.
    if (it->second.can_unload != nullptr && it->second.can_unload() == S_OK) {
      dlclose(it->second.handle);
      it = libs.erase(it);
    } else {
      ++it;
    }
  }
}

HRESULT register_server(const std::string& library_path) { return call_entry(library_path, kRegisterServer); }
HRESULT unregister_server(const std::string& library_path) { return call_entry(library_path, kUnregisterServer); }

// Scans the table linearly. A known code gives its name with the hex code after it; an unknown one
// gives the hex code alone.
std::string describe(HRESULT hr) {
  static const std::pair<HRESULT, const char*> kNames[] = {
      {S_OK, "S_OK"},
      {S_FALSE, "S_FALSE"},
      {E_NOTIMPL, "E_NOTIMPL"},
      {E_NOINTERFACE, "E_NOINTERFACE"},
      {E_POINTER, "E_POINTER"},
      {E_FAIL, "E_FAIL"},
      {E_UNEXPECTED, "E_UNEXPECTED"},
      {E_ACCESSDENIED, "E_ACCESSDENIED"},
      {E_HANDLE, "E_HANDLE"},
      {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
      {E_INVALIDARG, "E_INVALIDARG"},
      {CLASS_E_NOAGGREGATION, "CLASS_E_NOAGGREGATION"},
      {CLASS_E_CLASSNOTAVAILABLE, "CLASS_E_CLASSNOTAVAILABLE"},
      {REGDB_E_READREGDB, "REGDB_E_READREGDB"},
      {REGDB_E_WRITEREGDB, "REGDB_E_WRITEREGDB"},
      {REGDB_E_CLASSNOTREG, "REGDB_E_CLASSNOTREG"},
      {CO_E_CLASSSTRING, "CO_E_CLASSSTRING"},
      {CO_E_DLLNOTFOUND, "CO_E_DLLNOTFOUND"},
      {CO_E_ERRORINDLL, "CO_E_ERRORINDLL"},
      {SELFREG_E_TYPELIB, "SELFREG_E_TYPELIB"},
      {SELFREG_E_CLASS, "SELFREG_E_CLASS"},
      {DISP_E_UNKNOWNINTERFACE, "DISP_E_UNKNOWNINTERFACE"},
      {DISP_E_MEMBERNOTFOUND, "DISP_E_MEMBERNOTFOUND"},
      {DISP_E_PARAMNOTFOUND, "DISP_E_PARAMNOTFOUND"},
      {DISP_E_TYPEMISMATCH, "DISP_E_TYPEMISMATCH"},
      {DISP_E_UNKNOWNNAME, "DISP_E_UNKNOWNNAME"},
      {DISP_E_BADVARTYPE, "DISP_E_BADVARTYPE"},
      {DISP_E_EXCEPTION, "DISP_E_EXCEPTION"},
      {DISP_E_OVERFLOW, "DISP_E_OVERFLOW"},
      {DISP_E_BADINDEX, "DISP_E_BADINDEX"},
      {DISP_E_BADPARAMCOUNT, "DISP_E_BADPARAMCOUNT"},
      {DISP_E_PARAMNOTOPTIONAL, "DISP_E_PARAMNOTOPTIONAL"},
  };
  char code[16];
  // The cast to uint32_t makes failure codes print as eight hex digits. "0x", eight digits and the
  // terminator fit in the 16 bytes.
  std::snprintf(code, sizeof code, "0x%08X", static_cast<uint32_t>(hr));
  for (const auto& [value, name] : kNames) {
    if (value == hr) return std::string(name) + " (" + code + ")";
  }
  return code;
}

std::u16string CallResult::message() const {
  if (!error.description.empty()) return error.description;
  return widen(describe(hr));
}

// *out is replaced only on success, so a failed create leaves the caller's Auto as it was.
HRESULT Auto::create(std::string_view class_name, Auto* out) {
  if (out == nullptr) return E_POINTER;
  Guid clsid;
  HRESULT hr = clsid_from_string(class_name, &clsid);
  if (failed(hr)) return hr;
  ComPtr<IDispatch> d;
  hr = create_instance(clsid, IDispatch::iid, d.out());
  if (succeeded(hr)) *out = Auto(std::move(d));
  return hr;
}

// An empty wrapper gives E_POINTER without calling anything. The name is resolved on every call,
// and a failed lookup returns with value and error left empty.
CallResult Auto::invoke(std::u16string_view name, uint16_t flags, std::span<Variant> args) const {
  CallResult r;
  if (!d_) {
    r.hr = E_POINTER;
    return r;
  }
  DispId id = DISPID_UNKNOWN;
  r.hr = d_->GetIDsOfNames(name, &id);
  if (failed(r.hr)) return r;
  r.hr = d_->Invoke(id, flags, args, &r.value, &r.error, &r.arg_err);
  return r;
}

// Skips name resolution, for callers that already hold the id.
CallResult Auto::invoke(DispId id, uint16_t flags, std::span<Variant> args) const {
  CallResult r;
  if (!d_) {
    r.hr = E_POINTER;
    return r;
  }
  r.hr = d_->Invoke(id, flags, args, &r.value, &r.error, &r.arg_err);
  return r;
}

}  // namespace platform::automation
