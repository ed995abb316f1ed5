// Finding and creating objects through the registry store, and calling their members by name.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "platform/automation/dispatch.h"
#include "platform/automation/types.h"
#include "platform/automation/variant.h"

namespace platform::automation {

// HKCR\<progid>\CLSID, following CurVer for a version-independent ProgID.
// CO_E_CLASSSTRING when there is no such ProgID.
PLATFORM_AUTOMATION_API HRESULT clsid_from_progid(std::string_view progid, Guid* out);
// A "{...}" class identifier or a ProgID.
PLATFORM_AUTOMATION_API HRESULT clsid_from_string(std::string_view text, Guid* out);
// HKCR\CLSID\{clsid}\ProgID; REGDB_E_CLASSNOTREG when the class has none.
PLATFORM_AUTOMATION_API HRESULT progid_from_clsid(const Guid& clsid, std::string* out);

// Loads the class's in-process library (HKCR\CLSID\{clsid}\InprocServer32, an absolute path)
// once and asks it for the class object. A library that cannot be loaded gives
// CO_E_DLLNOTFOUND with the loader's message in the thread's error information.
PLATFORM_AUTOMATION_API HRESULT get_class_object(const Guid& clsid, const Guid& iid, void** out);
PLATFORM_AUTOMATION_API HRESULT create_instance(const Guid& clsid, const Guid& iid, void** out);
// Unloads the libraries whose can-unload entry point says yes.
PLATFORM_AUTOMATION_API void free_unused_libraries();

// Loads a library by path and calls its register / unregister entry point.
PLATFORM_AUTOMATION_API HRESULT register_server(const std::string& library_path);
PLATFORM_AUTOMATION_API HRESULT unregister_server(const std::string& library_path);

// A short text for a result code ("DISP_E_TYPEMISMATCH (0x80020005)").
PLATFORM_AUTOMATION_API std::string describe(HRESULT hr);

// The outcome of one call through Auto.
struct CallResult {
  HRESULT hr = S_OK;
  Variant value;
  ExcepInfo error;       // source, description and code when the member raised an error
  uint32_t arg_err = 0;  // the argument behind a conversion failure
  bool ok() const { return succeeded(hr); }
  explicit operator bool() const { return ok(); }
  // The raised description, or the code in words.
  PLATFORM_AUTOMATION_API std::u16string message() const;
};

// A reference argument: the member may write to `v`.
inline Variant ref(Variant& v) { return Variant::by_ref(&v); }
inline Variant omitted() { return Variant::omitted(); }

// Calls members of a dispatch object by name:
//   Auto session;  Auto::create("Tavrin.ZeloaifCtrl", &session);
//   session.put(u"HostName", u"localhost");
//   CallResult r = session.call(u"Connect");
//   if (!r) show(r.message());
class PLATFORM_AUTOMATION_API Auto {
 public:
  Auto() = default;
  explicit Auto(ComPtr<IDispatch> d) : d_(std::move(d)) {}
  // From a ProgID or "{clsid}".
  static HRESULT create(std::string_view class_name, Auto* out);

  IDispatch* get() const { return d_.get(); }
  explicit operator bool() const { return static_cast<bool>(d_); }

  // A method, or a property get with arguments (as a Basic client calls it).
  template <class... A>
  CallResult call(std::u16string_view name, A&&... args) const {
    std::array<Variant, sizeof...(A)> v{Variant(std::forward<A>(args))...};
    return invoke(name, DISPATCH_METHOD | DISPATCH_PROPERTYGET, v);
  }
  template <class... A>
  CallResult get(std::u16string_view name, A&&... args) const {
    std::array<Variant, sizeof...(A)> v{Variant(std::forward<A>(args))...};
    return invoke(name, DISPATCH_PROPERTYGET, v);
  }
  // The last argument is the new value.
  template <class... A>
  CallResult put(std::u16string_view name, A&&... args) const {
    std::array<Variant, sizeof...(A)> v{Variant(std::forward<A>(args))...};
    return invoke(name, DISPATCH_PROPERTYPUT, v);
  }

  CallResult invoke(std::u16string_view name, uint16_t flags, std::span<Variant> args) const;
  CallResult invoke(DispId id, uint16_t flags, std::span<Variant> args) const;

 private:
  ComPtr<IDispatch> d_;
};

}  // namespace platform::automation
