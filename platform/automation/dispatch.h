// Dispatch interfaces driven by member tables, the thread's error information, class factories
// and property-change notification.
//
// Arguments travel in their natural order (the first parameter first). A property put passes
// the property's own parameters followed by the new value.
#pragma once

#include <cstdint>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/automation/types.h"
#include "platform/automation/variant.h"

namespace platform::automation {

inline constexpr DispId DISPID_VALUE = 0;
inline constexpr DispId DISPID_UNKNOWN = -1;

// Invoke flags; METHOD | PROPERTYGET asks for whichever of the two the member is.
inline constexpr uint16_t DISPATCH_METHOD = 1;
inline constexpr uint16_t DISPATCH_PROPERTYGET = 2;
inline constexpr uint16_t DISPATCH_PROPERTYPUT = 4;

// What a failed Invoke tells its caller when the member raised an error.
struct ExcepInfo {
  std::u16string source;
  std::u16string description;
  HRESULT scode = S_OK;
};

class InterfaceInfo;

struct IDispatch : IUnknown {
  static constexpr Guid iid = make_guid("{00020400-0000-0000-C000-000000000046}");
  // Case-insensitive; DISP_E_UNKNOWNNAME when the interface has no such member.
  virtual HRESULT GetIDsOfNames(std::u16string_view name, DispId* id) = 0;
  // A member that raised an error gives DISP_E_EXCEPTION and fills excep (when given; else
  // the error stays in the thread's error information). arg_err gets the index of the
  // argument behind DISP_E_TYPEMISMATCH, DISP_E_OVERFLOW or DISP_E_PARAMNOTOPTIONAL.
  virtual HRESULT Invoke(DispId id, uint16_t flags, std::span<Variant> args, Variant* result, ExcepInfo* excep,
                         uint32_t* arg_err) = 0;
  // The member table behind the interface (names, parameters, help strings); may be null.
  virtual const InterfaceInfo* GetTypeInfo() = 0;

 protected:
  ~IDispatch() = default;
};

// ---- the thread's error information ----

struct ErrorInfo {
  Guid iid;  // the interface that raised it (all zero for "any")
  std::u16string source;
  std::u16string description;
  HRESULT code = DISP_E_EXCEPTION;
};

// Replaces the thread's error information.
PLATFORM_AUTOMATION_API void set_error_info(ErrorInfo info);
PLATFORM_AUTOMATION_API void clear_error_info();
// Takes the thread's error information (clearing it); false when there is none.
PLATFORM_AUTOMATION_API bool get_error_info(ErrorInfo* out);
// Sets the thread's error information and returns DISP_E_EXCEPTION: what a member returns to
// raise an error.
PLATFORM_AUTOMATION_API HRESULT raise_error(std::u16string source, std::u16string description,
                                            HRESULT code = DISP_E_EXCEPTION, const Guid& iid = kNullGuid);

struct ISupportErrorInfo : IUnknown {
  static constexpr Guid iid = make_guid("{DF0B3D60-548F-101B-8E65-08002B2BD119}");
  // S_OK when errors raised through that interface carry error information, else S_FALSE.
  virtual HRESULT InterfaceSupportsErrorInfo(const Guid& iid) = 0;

 protected:
  ~ISupportErrorInfo() = default;
};

// ---- member tables ----

inline constexpr uint16_t kMethod = DISPATCH_METHOD;
inline constexpr uint16_t kGet = DISPATCH_PROPERTYGET;
inline constexpr uint16_t kPut = DISPATCH_PROPERTYPUT;

inline constexpr uint32_t kOptional = 1;  // may be left out: the member then sees omitted()
inline constexpr uint32_t kByRef = 2;     // in/out: the member writes through to the caller

struct ParamInfo {
  std::u16string name;
  uint16_t type = VT_VARIANT;  // by-value arguments are converted to it before the call
  uint32_t flags = 0;
};

// The arguments a member receives: one per declared parameter (plus the value of a put),
// references followed, by-value arguments converted to their declared types. Members write
// only to kByRef parameters.
class Args {
 public:
  Args(Variant* const* items, size_t n) : items_(items), n_(n) {}
  size_t size() const { return n_; }
  Variant& operator[](size_t i) const { return *items_[i]; }
  bool omitted(size_t i) const { return i >= n_ || items_[i]->is_omitted(); }

 private:
  Variant* const* items_;
  size_t n_;
};

using Handler = HRESULT (*)(IDispatch& self, Args& args, Variant& result);

struct MemberInfo {
  std::u16string name;
  DispId id = 0;
  uint16_t kind = kMethod;        // kMethod, kGet or kPut (a get and a put share name and id)
  std::vector<ParamInfo> params;  // of a put: without the value
  uint16_t type = VT_EMPTY;       // result of a method or get; the value of a put
  std::u16string help;
  Handler handler = nullptr;
};

class PLATFORM_AUTOMATION_API InterfaceInfo {
 public:
  InterfaceInfo(Guid iid, std::u16string name, std::u16string help, std::vector<MemberInfo> members);
  InterfaceInfo(const InterfaceInfo&) = delete;
  InterfaceInfo& operator=(const InterfaceInfo&) = delete;

  const Guid& iid() const { return iid_; }
  const std::u16string& name() const { return name_; }
  const std::u16string& help() const { return help_; }
  const std::vector<MemberInfo>& members() const { return members_; }

  // Hashed, case-insensitive (ASCII and Latin-1 letters): its cost does not grow with the
  // number of members.
  HRESULT id_of_name(std::u16string_view name, DispId* id) const;
  // The member that answers these invoke flags, or null.
  const MemberInfo* find(DispId id, uint16_t flags) const;
  // Checks and converts the arguments, calls the member's handler and turns a raised error
  // into DISP_E_EXCEPTION (see IDispatch::Invoke).
  HRESULT invoke(IDispatch& self, DispId id, uint16_t flags, std::span<Variant> args, Variant* result, ExcepInfo* excep,
                 uint32_t* arg_err) const;

 private:
  struct NameHash {
    size_t operator()(std::u16string_view s) const;
  };
  struct NameEq {
    bool operator()(std::u16string_view a, std::u16string_view b) const;
  };
  struct Slots {
    int method = -1, get = -1, put = -1;
  };

  Guid iid_;
  std::u16string name_;
  std::u16string help_;
  std::vector<MemberInfo> members_;
  std::unordered_map<std::u16string_view, DispId, NameHash, NameEq> by_name_;
  std::unordered_map<DispId, Slots> by_id_;
  // The same slots indexed by id for the small non-negative ids member tables use, so that
  // a call by DISPID costs no hashing.
  std::vector<Slots> by_small_id_;
};

// ---- objects ----

// Live objects and server locks of one in-process library, for its can-unload entry point.
// Hidden, so that every library counts its own.
__attribute__((visibility("hidden"))) inline long& module_lock_count() {
  static long count = 0;
  return count;
}

// Reference counting, QueryInterface, dispatch through the derived class's member table and
// error-information support for that interface. The derived class provides
//   static const InterfaceInfo& interface_info();
// and implements the further interfaces it lists in Extra (each with a static iid). Objects
// start with one reference, which the creator owns.
template <class Derived, class... Extra>
class DispatchObject : public IDispatch, public ISupportErrorInfo, public Extra... {
 public:
  DispatchObject() { ++module_lock_count(); }
  DispatchObject(const DispatchObject&) = delete;
  DispatchObject& operator=(const DispatchObject&) = delete;

  HRESULT QueryInterface(const Guid& iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (iid == IUnknown::iid || iid == IDispatch::iid || iid == Derived::interface_info().iid()) {
      *out = static_cast<IDispatch*>(this);
    } else if (iid == ISupportErrorInfo::iid) {
      *out = static_cast<ISupportErrorInfo*>(this);
    } else {
      ((*out == nullptr && iid == Extra::iid ? (*out = static_cast<Extra*>(this)) : nullptr), ...);
    }
    if (*out == nullptr) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  uint32_t AddRef() override { return ++refs_; }
  uint32_t Release() override {
    uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT GetIDsOfNames(std::u16string_view name, DispId* id) override {
    return Derived::interface_info().id_of_name(name, id);
  }
  HRESULT Invoke(DispId id, uint16_t flags, std::span<Variant> args, Variant* result, ExcepInfo* excep,
                 uint32_t* arg_err) override {
    return Derived::interface_info().invoke(*this, id, flags, args, result, excep, arg_err);
  }
  const InterfaceInfo* GetTypeInfo() override { return &Derived::interface_info(); }
  HRESULT InterfaceSupportsErrorInfo(const Guid& iid) override {
    return iid == Derived::interface_info().iid() ? S_OK : S_FALSE;
  }

 protected:
  virtual ~DispatchObject() { --module_lock_count(); }
  uint32_t ref_count() const { return refs_; }

 private:
  uint32_t refs_ = 1;
};

// ---- class factories ----

struct IClassFactory : IUnknown {
  static constexpr Guid iid = make_guid("{00000001-0000-0000-C000-000000000046}");
  // outer must be null (no aggregation).
  virtual HRESULT CreateInstance(IUnknown* outer, const Guid& iid, void** out) = 0;
  // Keeps the library loaded while locked.
  virtual HRESULT LockServer(bool lock) = 0;

 protected:
  ~IClassFactory() = default;
};

// Creates an object of a class and queries it for iid.
using CreateFunction = HRESULT (*)(const Guid& iid, void** out);

// The usual creation function: a new T, queried for iid, the creator's reference dropped.
template <class T>
HRESULT create_object(const Guid& iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  T* obj = new (std::nothrow) T();
  if (obj == nullptr) return E_OUTOFMEMORY;
  HRESULT hr = obj->QueryInterface(iid, out);
  obj->Release();
  return hr;
}

// A factory over a creation function; its locks count in `locks` (a library's
// module_lock_count()).
PLATFORM_AUTOMATION_API HRESULT make_class_factory(CreateFunction create, long* locks, const Guid& iid, void** out);

// ---- property-change notification (control -> container) ----

struct IPropertyNotifySink : IUnknown {
  static constexpr Guid iid = make_guid("{9BFBBC02-EFF1-101A-84ED-00AA00341D07}");
  // The property has changed (DISPID_UNKNOWN: several may have).
  virtual HRESULT OnChanged(DispId id) = 0;
  // May the property change? S_FALSE refuses.
  virtual HRESULT OnRequestEdit(DispId id) = 0;

 protected:
  ~IPropertyNotifySink() = default;
};

// What a control offers so that its container can listen to its property changes.
struct IPropertyNotifySource : IUnknown {
  static constexpr Guid iid = make_guid("{5C1B3A40-7E2D-4F0B-9A61-3D8E4B2C7F10}");
  virtual HRESULT Advise(IPropertyNotifySink* sink, uint32_t* cookie) = 0;
  virtual HRESULT Unadvise(uint32_t cookie) = 0;

 protected:
  ~IPropertyNotifySource() = default;
};

// The sinks of one control, for its IPropertyNotifySource and its setters.
class PLATFORM_AUTOMATION_API PropertyNotifier {
 public:
  PropertyNotifier() = default;
  PropertyNotifier(const PropertyNotifier&) = delete;
  PropertyNotifier& operator=(const PropertyNotifier&) = delete;
  ~PropertyNotifier();

  HRESULT advise(IPropertyNotifySink* sink, uint32_t* cookie);
  HRESULT unadvise(uint32_t cookie);  // E_INVALIDARG for an unknown cookie
  // Tells every sink; a sink that fails does not stop the others.
  void changed(DispId id);
  // False when a sink refuses the change.
  bool request_edit(DispId id);

 private:
  std::vector<std::pair<uint32_t, IPropertyNotifySink*>> sinks_;
  uint32_t next_cookie_ = 1;
};

}  // namespace platform::automation
