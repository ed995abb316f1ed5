// The C interface of include/penlow_automation.h over the automation layer.
#include "platform/automation/include/penlow_automation.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/automation/automation.h"
#include "platform/codepage/codepage.h"
#include "platform/registry/registry.h"

namespace au = platform::automation;
using au::ComPtr;
using au::HRESULT;
using au::IDispatch;
using au::Variant;

namespace {

// ---- handles ----

// A handle is the slot's index + 1 in its low half and the slot's generation in its high half,
// so a released handle stays invalid after its slot is reused.
struct Slot {
  // Null marks a free slot, and find_slot rejects handles that point at one.
  IDispatch* object = nullptr;
  // Starts at 1 and goes up by one on each release: slot 0's first handle is 0x100000001 and its
  // next is 0x200000001, so the old handle fails the generation check.
  uint32_t generation = 1;
};

struct HandleTable {
  std::mutex mutex;  // C callers may hold handles in several threads
  std::vector<Slot> slots;
  // Indexes of released slots, reused last-in first-out before the vector grows.
  std::vector<uint32_t> free;
};

HandleTable& handles() {
  // Never destroyed: proxies of a scripting language may be released while the process ends.
  static HandleTable* t = new HandleTable;
  return *t;
}

// Takes over one reference to `object`.
HRESULT new_handle(IDispatch* object, penlow_object* out) {
  HandleTable& t = handles();
  std::lock_guard lock(t.mutex);
  uint32_t index;
  try {
    // A reused slot keeps its already raised generation.
    if (!t.free.empty()) {
      index = t.free.back();
      t.free.pop_back();
    } else {
      t.slots.emplace_back();
      index = static_cast<uint32_t>(t.slots.size() - 1);
    }
  } catch (const std::bad_alloc&) {
    // The reference was taken over, so it is dropped when no slot can be had.
    object->Release();
    return au::E_OUTOFMEMORY;
  }
  t.slots[index].object = object;
  *out = (uint64_t{t.slots[index].generation} << 32) | (uint64_t{index} + 1);
  return au::S_OK;
}

Slot* find_slot(HandleTable& t, penlow_object h) {
  // Handle 0 and any handle whose low half points past the table are rejected before indexing.
  uint64_t index = (h & 0xFFFFFFFFu);
  if (index == 0 || index > t.slots.size()) return nullptr;
  Slot& s = t.slots[index - 1];
  if (s.object == nullptr || s.generation != static_cast<uint32_t>(h >> 32)) return nullptr;
  return &s;
}

// A reference of its own, so that a release from another thread cannot end the object mid-call.
ComPtr<IDispatch> lookup(penlow_object h) {
  HandleTable& t = handles();
  std::lock_guard lock(t.mutex);
  Slot* s = find_slot(t, h);
  return s != nullptr ? ComPtr<IDispatch>(s->object) : ComPtr<IDispatch>();
}

// ---- the thread's last failure ----

struct LastError {
  bool set = false;
  HRESULT hr = 0;
  // The code in the error's own terms: the error info's code, a raised exception's scode, or hr
  // itself.
  HRESULT code = 0;
  // The 0-based argument at fault, or -1 when no argument is named.
  int32_t argument = -1;
  std::string source;
  std::string description;
};

// Per thread, so a C caller reads the failure of its own last call.
thread_local LastError t_last;
// Texts handed out by the member-table functions and penlow_registry_path.
thread_local std::string t_text[5];

// The entry points that record failures start here, so penlow_last_error reports only the latest
// of them.
void begin_call() {
  t_last.set = false;
  au::clear_error_info();
}

// Records a failure. What the layer left in the thread's error information (a loader message)
// wins over the code in words.
HRESULT fail(HRESULT hr, const std::string& detail = {}, int32_t argument = -1) {
  LastError e;
  e.set = true;
  e.hr = hr;
  e.argument = argument;
  au::ErrorInfo info;
  // Error info with an empty description counts as none.
  if (au::get_error_info(&info) && !info.description.empty()) {
    e.source = au::to_utf8(info.source);
    e.description = au::to_utf8(info.description);
    e.code = info.code;
  } else {
    e.source = "automation";
    // A released handle, for example, gives the text of E_HANDLE followed by ": the object was
    // released or never existed".
    e.description = au::describe(hr) + (detail.empty() ? "" : ": " + detail);
    e.code = hr;
  }
  t_last = std::move(e);
  return hr;
}

HRESULT fail_raised(HRESULT hr, const au::ExcepInfo& ex) {
  LastError e;
  e.set = true;
  e.hr = hr;
  e.code = ex.scode;
  e.source = au::to_utf8(ex.source);
  // The member's own description is used when it gave one, else the text of its scode; no argument
  // is named.
  e.description = ex.description.empty() ? au::describe(ex.scode) : au::to_utf8(ex.description);
  t_last = std::move(e);
  return hr;
}

std::string quoted(std::string_view s) {
  std::string q;
  q.reserve(s.size() + 2);
  q.push_back('"');
  q.append(s);
  q.push_back('"');
  return q;
}

// ---- variants ----

std::u16string_view utf16_view(const penlow_variant& in, HRESULT* hr) {
  // Length -1 means NUL-terminated, and a null pointer with length 0 is the empty string.
  const auto* p = reinterpret_cast<const char16_t*>(in.value.utf16);
  // A null pointer with any other length is E_POINTER, and a length below -1 is E_INVALIDARG; hr
  // is set only on failure, so callers start it at S_OK.
  if (in.length < -1 || (p == nullptr && in.length != 0)) {
    *hr = p == nullptr ? au::E_POINTER : au::E_INVALIDARG;
    return {};
  }
  if (p == nullptr) return {};
  return in.length == -1 ? std::u16string_view(p) : std::u16string_view(p, static_cast<size_t>(in.length));
}

std::string_view bytes_view(const penlow_variant& in, HRESULT* hr) {
  // The same rules as utf16_view, over the UTF-8 or the byte member depending on the type.
  const char* p = in.type == PENLOW_VT_UTF8 ? in.value.utf8 : reinterpret_cast<const char*>(in.value.bytes);
  if (in.length < -1 || (p == nullptr && in.length != 0)) {
    *hr = p == nullptr ? au::E_POINTER : au::E_INVALIDARG;
    return {};
  }
  if (p == nullptr) return {};
  return in.length == -1 ? std::string_view(p) : std::string_view(p, static_cast<size_t>(in.length));
}

HRESULT from_c(const penlow_variant& in, Variant* out) {
  HRESULT hr = au::S_OK;
  switch (in.type) {
    case PENLOW_VT_EMPTY: *out = Variant(); break;
    case PENLOW_VT_NULL: *out = Variant::null(); break;
    case PENLOW_VT_I2: *out = Variant(in.value.i2); break;
    case PENLOW_VT_I4: *out = Variant(in.value.i4); break;
    case PENLOW_VT_R8: *out = Variant(in.value.r8); break;
    // Any nonzero boolean is true.
    case PENLOW_VT_BOOL: *out = Variant(in.value.boolean != 0); break;
    case PENLOW_VT_ERROR: *out = Variant::error(in.value.i4); break;
    case PENLOW_VT_UTF16: {
      std::u16string_view t = utf16_view(in, &hr);
      if (au::succeeded(hr)) *out = Variant(t);
      break;
    }
    case PENLOW_VT_UTF8: {
      std::string_view t = bytes_view(in, &hr);
      if (au::succeeded(hr)) *out = Variant(au::from_utf8(t));
      break;
    }
    case PENLOW_VT_BYTES: {
      std::string_view t = bytes_view(in, &hr);
      // Bytes go through platform::codepage::to_text, not through UTF-8 decoding.
      if (au::succeeded(hr)) *out = Variant(platform::codepage::to_text(t));
      break;
    }
    case PENLOW_VT_OBJECT: {
      // Handle 0 passes a null object; any other handle must be live, or the call gets E_HANDLE.
      if (in.value.object == 0) {
        *out = Variant(static_cast<IDispatch*>(nullptr));
        break;
      }
      ComPtr<IDispatch> d = lookup(in.value.object);
      if (!d) return au::E_HANDLE;
      *out = Variant(d);
      break;
    }
    case PENLOW_VT_ARRAY: {
      // A negative length is E_INVALIDARG, and a null item pointer with a positive length is
      // E_POINTER.
      if (in.length < 0 || (in.value.items == nullptr && in.length != 0)) {
        return in.length < 0 ? au::E_INVALIDARG : au::E_POINTER;
      }
      au::VariantArray a;
      a.lower = in.lower;
      a.items.resize(static_cast<size_t>(in.length));
      for (size_t i = 0; i < a.items.size(); ++i) {
        // Items convert recursively; the first failing item's code ends the conversion and leaves
        // `out` unchanged.
        hr = from_c(in.value.items[i], &a.items[i]);
        if (au::failed(hr)) return hr;
      }
      *out = Variant(std::move(a));
      break;
    }
    default: return au::DISP_E_BADVARTYPE;
  }
  return hr;
}

// Frees what to_c allocated (the UTF-16 copy, an object's handle, an array's items recursively);
// other types are only reset to empty.
void clear_c(penlow_variant* v) {
  switch (v->type) {
    case PENLOW_VT_UTF16: std::free(const_cast<uint16_t*>(v->value.utf16)); break;
    case PENLOW_VT_OBJECT:
      // Goes through penlow_release, so the slot is freed and the handle invalidated.
      if (v->value.object != 0) penlow_release(v->value.object);
      break;
    case PENLOW_VT_ARRAY:
      // Only the first `length` items are cleared, which to_c relies on when it stops part way.
      for (int64_t i = 0; i < v->length; ++i) clear_c(&v->value.items[i]);
      std::free(v->value.items);
      break;
    default: break;
  }
  *v = penlow_empty();
}

HRESULT to_c(const Variant& value, penlow_variant* out) {
  const Variant& v = value.value();
  *out = penlow_empty();
  // `out` was set empty first, so an early failure leaves a variant that clear_c can take.
  switch (v.type()) {
    case au::VT_EMPTY: return au::S_OK;
    case au::VT_NULL: out->type = PENLOW_VT_NULL; return au::S_OK;
    case au::VT_I2:
      out->type = PENLOW_VT_I2;
      out->value.i2 = v.i2();
      return au::S_OK;
    case au::VT_I4:
      out->type = PENLOW_VT_I4;
      out->value.i4 = v.i4();
      return au::S_OK;
    case au::VT_R8:
      out->type = PENLOW_VT_R8;
      out->value.r8 = v.r8();
      return au::S_OK;
    case au::VT_BOOL:
      out->type = PENLOW_VT_BOOL;
      out->value.boolean = v.boolean() ? au::VARIANT_TRUE : au::VARIANT_FALSE;
      return au::S_OK;
    case au::VT_ERROR:
      out->type = PENLOW_VT_ERROR;
      out->value.i4 = v.scode();
      return au::S_OK;
    case au::VT_BSTR: {
      const std::u16string& t = v.text();
      // One unit more for a terminating 0: "ab" takes three units and reports length 2.
      auto* p = static_cast<uint16_t*>(std::malloc((t.size() + 1) * sizeof(uint16_t)));
      if (p == nullptr) return au::E_OUTOFMEMORY;
      if (!t.empty()) std::memcpy(p, t.data(), t.size() * sizeof(uint16_t));
      p[t.size()] = 0;
      out->type = PENLOW_VT_UTF16;
      out->length = static_cast<int64_t>(t.size());
      out->value.utf16 = p;
      return au::S_OK;
    }
    case au::VT_DISPATCH:
    case au::VT_UNKNOWN: {
      ComPtr<IDispatch> d;
      if (v.type() == au::VT_DISPATCH) {
        d = ComPtr<IDispatch>(v.dispatch());
      } else if (v.unknown() != nullptr && au::failed(v.unknown()->QueryInterface(IDispatch::iid, d.out()))) {
        return au::DISP_E_BADVARTYPE;  // an object that cannot be called by name
      }
      out->type = PENLOW_VT_OBJECT;
      // A null object is handed out as handle 0.
      if (!d) return au::S_OK;
      // The new handle takes over the reference that detach gives up.
      return new_handle(d.detach(), &out->value.object);
    }
    default: break;
  }
  if (!v.is_array()) return au::DISP_E_BADVARTYPE;
  const au::VariantArray& a = v.array();
  // One spare element, so even an empty array gets a non-null block.
  auto* items = static_cast<penlow_variant*>(std::calloc(a.items.size() + 1, sizeof(penlow_variant)));
  if (items == nullptr) return au::E_OUTOFMEMORY;
  out->type = PENLOW_VT_ARRAY;
  out->lower = a.lower;
  out->value.items = items;
  for (const Variant& item : a.items) {
    // length counts only the converted items, so clear_c on failure frees exactly those.
    HRESULT hr = to_c(item, &items[out->length]);
    if (au::failed(hr)) {
      clear_c(out);
      return hr;
    }
    ++out->length;
  }
  return au::S_OK;
}

// ---- calls ----

const au::MemberInfo* member_of(IDispatch& d, au::DispId id, uint16_t flags) {
  // Finds the member by id and call flags in the object's member table; null when the object has
  // none.
  const au::InterfaceInfo* info = d.GetTypeInfo();
  return info != nullptr ? info->find(id, flags) : nullptr;
}

std::string interface_name(IDispatch& d) {
  const au::InterfaceInfo* info = d.GetTypeInfo();
  // Used in messages; an object without a member table is named "the object".
  return info != nullptr ? au::to_utf8(info->name()) : std::string("the object");
}

// Marks that Invoke named no argument at fault.
constexpr uint32_t kNoArgument = 0xFFFFFFFFu;

// Says in words why a call was refused before the member ran.
HRESULT fail_call(HRESULT hr, IDispatch& d, au::DispId id, uint16_t flags, std::string name, size_t argc,
                  uint32_t arg_err) {
  const au::MemberInfo* m = member_of(d, id, flags);
  // Looked up as the call asked, then as any kind, so a put on a read-only property still gets its
  // name; the table's name replaces the caller's, which is empty for penlow_invoke.
  if (const au::MemberInfo* any = m != nullptr ? m : member_of(d, id, PENLOW_METHOD | PENLOW_GET | PENLOW_PUT)) {
    name = au::to_utf8(any->name);
  }
  const std::string what = quoted(name) + " of " + interface_name(d);
  switch (hr) {
    case au::DISP_E_MEMBERNOTFOUND: {
      // Compared with the flags as passed: penlow_call's METHOD and GET together match none of the
      // single flags and read "cannot be called".
      const char* how = flags == PENLOW_PUT      ? "cannot be set"
                        : flags == PENLOW_GET    ? "cannot be read"
                        : flags == PENLOW_METHOD ? "is not a method"
                                                 : "cannot be called";
      return fail(hr, what + " " + how);
    }
    case au::DISP_E_BADPARAMCOUNT:
      if (m != nullptr) {
        // A put counts the new value as an argument: a put with one index parameter "takes 2",
        // while a method with three parameters "takes at most 3".
        size_t declared = m->params.size() + (m->kind == au::kPut ? 1 : 0);
        return fail(hr, what + " takes " + (m->kind == au::kPut ? "" : "at most ") + std::to_string(declared) +
                            " argument(s), not " + std::to_string(argc));
      }
      return fail(hr, what);
    case au::DISP_E_TYPEMISMATCH:
    case au::DISP_E_OVERFLOW:
    case au::DISP_E_PARAMNOTOPTIONAL: {
      if (arg_err == kNoArgument) return fail(hr, what);
      // arg_err is 0-based and shown 1-based; past the parameters of a put it is the new value, so
      // with one index parameter arg_err 1 reads "argument 2 (the new value)".
      std::string arg = "argument " + std::to_string(arg_err + 1);
      if (m != nullptr && arg_err < m->params.size())
        arg += " (" + au::to_utf8(m->params[arg_err].name) + ")";
      else if (m != nullptr && m->kind == au::kPut)
        arg += " (the new value)";
      const char* how = hr == au::DISP_E_PARAMNOTOPTIONAL ? " is missing"
                        : hr == au::DISP_E_OVERFLOW       ? " is out of range"
                                                          : " has the wrong type";
      return fail(hr, arg + " of " + what + how, static_cast<int32_t>(arg_err));
    }
    default: return fail(hr, what);
  }
}

HRESULT invoke(penlow_object obj, au::DispId id, std::string_view name, uint16_t flags, const penlow_variant* args,
               int32_t argc, penlow_variant* result) {
  if (argc < 0) return fail(au::E_INVALIDARG, "negative argument count");
  if (argc > 0 && args == nullptr) return fail(au::E_POINTER, "no arguments given");
  ComPtr<IDispatch> d = lookup(obj);
  if (!d) return fail(au::E_HANDLE, "the object was released or never existed");
  // A name overrides the id passed; penlow_invoke passes no name and its dispid is used as given.
  if (!name.empty()) {
    HRESULT hr = d->GetIDsOfNames(au::from_utf8(name), &id);
    if (au::failed(hr)) return fail(hr, interface_name(*d) + " has no member " + quoted(name));
  }
  std::vector<Variant> v;
  try {
    // resize can throw for a huge argc, which is reported as out of memory.
    v.resize(static_cast<size_t>(argc));
  } catch (const std::bad_alloc&) {
    return fail(au::E_OUTOFMEMORY);
  }
  for (int32_t i = 0; i < argc; ++i) {
    // Arguments convert in order; the first that fails is named 1-based and recorded 0-based.
    HRESULT hr = from_c(args[i], &v[static_cast<size_t>(i)]);
    if (au::failed(hr)) {
      std::string why = hr == au::E_HANDLE ? "holds a released object" : "cannot be read";
      return fail(hr, "argument " + std::to_string(i + 1) + " " + why, i);
    }
  }
  Variant r;
  au::ExcepInfo ex;
  uint32_t arg_err = kNoArgument;
  // Cleared just before the call, so fail only picks up error info that the member itself left.
  au::clear_error_info();
  HRESULT hr = d->Invoke(id, flags, v, &r, &ex, &arg_err);
  // The member raised an error of its own, and its ExcepInfo rather than the dispatch code
  // describes it.
  if (hr == au::DISP_E_EXCEPTION) return fail_raised(hr, ex);
  if (au::failed(hr)) return fail_call(hr, *d, id, flags, std::string(name), v.size(), arg_err);
  // A null result discards the value.
  if (result != nullptr) {
    HRESULT c = to_c(r, result);
    if (au::failed(c)) return fail(c, "the result cannot be handed out");
  }
  // Success codes other than S_OK reach the caller unchanged.
  return hr;
}

}  // namespace

extern "C" {

void penlow_variant_clear(penlow_variant* v) {
  // A null variant is ignored.
  if (v != nullptr) clear_c(v);
}

penlow_hresult penlow_create(const char* class_name, penlow_object* out) {
  begin_call();
  // `out` is checked first so that it can be zeroed before any other failure.
  if (out == nullptr) return fail(au::E_POINTER, "no place for the object");
  *out = 0;
  if (class_name == nullptr) return fail(au::E_POINTER, "no class name");
  au::Guid clsid;
  // The name is resolved through the registry store named in the message on failure.
  HRESULT hr = au::clsid_from_string(class_name, &clsid);
  if (au::failed(hr)) {
    return fail(hr, "no class is registered as " + quoted(class_name) + " in " + platform::registry::store_path());
  }
  ComPtr<IDispatch> d;
  hr = au::create_instance(clsid, IDispatch::iid, d.out());
  if (au::failed(hr)) return fail(hr, "cannot create " + quoted(class_name));
  return new_handle(d.detach(), out);
}

penlow_hresult penlow_release(penlow_object obj) {
  begin_call();
  IDispatch* object = nullptr;
  {
    HandleTable& t = handles();
    std::lock_guard lock(t.mutex);
    Slot* s = find_slot(t, obj);
    if (s != nullptr) {
      // The slot is cleared and its generation bumped under the lock, so lookups in other threads
      // fail from here on.
      object = std::exchange(s->object, nullptr);
      ++s->generation;
      t.free.push_back(static_cast<uint32_t>((obj & 0xFFFFFFFFu) - 1));
    }
  }
  if (object == nullptr) return fail(au::E_HANDLE, "the object was released or never existed");
  object->Release();  // outside the lock: a destructor may release objects of its own
  return au::S_OK;
}

penlow_hresult penlow_get(penlow_object obj, const char* name, const penlow_variant* args, int32_t argc,
                          penlow_variant* result) {
  begin_call();
  // A name is required here; calls by dispid go through penlow_invoke.
  if (name == nullptr || *name == 0) return fail(au::E_POINTER, "no member name");
  return invoke(obj, au::DISPID_UNKNOWN, name, PENLOW_GET, args, argc, result);
}

penlow_hresult penlow_put(penlow_object obj, const char* name, const penlow_variant* args, int32_t argc) {
  begin_call();
  if (name == nullptr || *name == 0) return fail(au::E_POINTER, "no member name");
  return invoke(obj, au::DISPID_UNKNOWN, name, PENLOW_PUT, args, argc, nullptr);
}

penlow_hresult penlow_call(penlow_object obj, const char* name, const penlow_variant* args, int32_t argc,
                           penlow_variant* result) {
  begin_call();
  if (name == nullptr || *name == 0) return fail(au::E_POINTER, "no member name");
  // Both flags, so the name may be a method or a readable property.
  return invoke(obj, au::DISPID_UNKNOWN, name, PENLOW_METHOD | PENLOW_GET, args, argc, result);
}

penlow_hresult penlow_id_of_name(penlow_object obj, const char* name, int32_t* dispid) {
  begin_call();
  if (name == nullptr || dispid == nullptr) return fail(au::E_POINTER, "no member name or no place for its number");
  ComPtr<IDispatch> d = lookup(obj);
  if (!d) return fail(au::E_HANDLE, "the object was released or never existed");
  HRESULT hr = d->GetIDsOfNames(au::from_utf8(name), dispid);
  if (au::failed(hr)) return fail(hr, interface_name(*d) + " has no member " + quoted(name));
  return hr;
}

penlow_hresult penlow_invoke(penlow_object obj, int32_t dispid, uint16_t flags, const penlow_variant* args,
                             int32_t argc, penlow_variant* result) {
  begin_call();
  // Flags must be a nonzero mix of the three call bits; 0 or any other bit is E_INVALIDARG.
  if (flags == 0 || (flags & ~(PENLOW_METHOD | PENLOW_GET | PENLOW_PUT)) != 0) {
    return fail(au::E_INVALIDARG, "invoke flags " + std::to_string(flags));
  }
  return invoke(obj, dispid, {}, flags, args, argc, result);
}

penlow_hresult penlow_save_properties(penlow_object obj, unsigned char** data, size_t* size) {
  begin_call();
  // Both outputs are reset right after the null check, so every later failure leaves null and 0.
  if (data == nullptr || size == nullptr) return fail(au::E_POINTER, "no place for the saved properties");
  *data = nullptr;
  *size = 0;
  ComPtr<IDispatch> d = lookup(obj);
  if (!d) return fail(au::E_HANDLE, "the object was released or never existed");
  ComPtr<au::IPersistProperties> p;
  HRESULT hr = d->QueryInterface(au::IPersistProperties::iid, p.out());
  if (au::failed(hr)) return fail(hr, interface_name(*d) + " does not save its properties");
  std::vector<uint8_t> bytes;
  hr = p->Save(&bytes, true);
  if (au::failed(hr)) return fail(hr, "saving the properties of " + interface_name(*d));
  // malloc, never 0 bytes, so that the caller frees every success the same way.
  auto* copy = static_cast<unsigned char*>(std::malloc(bytes.empty() ? 1 : bytes.size()));
  if (copy == nullptr) return fail(au::E_OUTOFMEMORY);
  if (!bytes.empty()) std::memcpy(copy, bytes.data(), bytes.size());
  *data = copy;
  *size = bytes.size();
  return au::S_OK;
}

penlow_hresult penlow_load_properties(penlow_object obj, const unsigned char* data, size_t size) {
  begin_call();
  // Null data with size 0 loads an empty set.
  if (data == nullptr && size != 0) return fail(au::E_POINTER, "no saved properties");
  ComPtr<IDispatch> d = lookup(obj);
  if (!d) return fail(au::E_HANDLE, "the object was released or never existed");
  ComPtr<au::IPersistProperties> p;
  HRESULT hr = d->QueryInterface(au::IPersistProperties::iid, p.out());
  if (au::failed(hr)) return fail(hr, interface_name(*d) + " does not load saved properties");
  hr = p->Load(data, size);
  if (au::failed(hr)) return fail(hr, "loading the properties of " + interface_name(*d));
  return au::S_OK;
}

// Pairs with the malloc in penlow_save_properties.
void penlow_free_bytes(unsigned char* data) { std::free(data); }

// Does not call begin_call, so reading the record leaves it; the strings live in thread-local
// storage until this thread's next failure replaces it.
int32_t penlow_last_error(penlow_error* out) {
  // 0 when nothing failed since the thread's last recording call began.
  if (!t_last.set) return 0;
  if (out != nullptr) {
    out->hresult = t_last.hr;
    out->code = t_last.code;
    out->argument = t_last.argument;
    out->source = t_last.source.c_str();
    out->description = t_last.description.c_str();
  }
  return 1;
}

// Works like snprintf: it returns the full length and copies at most size - 1 characters plus a 0,
// so a 20-character text into 8 bytes copies 7 and returns 20, and size 0 only measures.
size_t penlow_describe(penlow_hresult hr, char* buffer, size_t size) {
  std::string s = au::describe(hr);
  if (buffer != nullptr && size > 0) {
    size_t n = std::min(s.size(), size - 1);
    std::memcpy(buffer, s.data(), n);
    buffer[n] = 0;
  }
  return s.size();
}

penlow_hresult penlow_interface(penlow_object obj, penlow_interface_info* out) {
  begin_call();
  if (out == nullptr) return fail(au::E_POINTER, "no place for the interface");
  ComPtr<IDispatch> d = lookup(obj);
  if (!d) return fail(au::E_HANDLE, "the object was released or never existed");
  const au::InterfaceInfo* info = d->GetTypeInfo();
  if (info == nullptr) return fail(au::E_NOTIMPL, "the object has no member table");
  // The texts stay in the thread's t_text slots 0 to 2 until a later call on this thread refills
  // them.
  t_text[0] = au::to_utf8(info->name());
  t_text[1] = au::to_utf8(info->help());
  t_text[2] = au::to_string(info->iid());
  out->name = t_text[0].c_str();
  out->help = t_text[1].c_str();
  out->iid = t_text[2].c_str();
  out->members = static_cast<int32_t>(info->members().size());
  return au::S_OK;
}

penlow_hresult penlow_member(penlow_object obj, int32_t index, penlow_member_info* out) {
  begin_call();
  if (out == nullptr) return fail(au::E_POINTER, "no place for the member");
  ComPtr<IDispatch> d = lookup(obj);
  if (!d) return fail(au::E_HANDLE, "the object was released or never existed");
  const au::InterfaceInfo* info = d->GetTypeInfo();
  if (info == nullptr) return fail(au::E_NOTIMPL, "the object has no member table");
  if (index < 0 || static_cast<size_t>(index) >= info->members().size()) {
    return fail(au::DISP_E_BADINDEX, "member " + std::to_string(index) + " of " + interface_name(*d));
  }
  const au::MemberInfo& m = info->members()[static_cast<size_t>(index)];
  // Slots 3 and 4, so member texts don't replace the interface texts.
  t_text[3] = au::to_utf8(m.name);
  t_text[4] = au::to_utf8(m.help);
  out->name = t_text[3].c_str();
  out->help = t_text[4].c_str();
  out->dispid = m.id;
  out->kind = m.kind;
  out->type = m.type;
  out->params = static_cast<int32_t>(m.params.size());
  out->optional = 0;
  // Counts parameters flagged kOptional: two parameters with one optional give params 2 and
  // optional 1.
  for (const au::ParamInfo& p : m.params) out->optional += (p.flags & au::kOptional) ? 1 : 0;
  return au::S_OK;
}

const char* penlow_registry_path(void) {
  begin_call();
  // Shares slot 0 with penlow_interface's name, so each call replaces the text the other handed
  // out.
  t_text[0] = platform::registry::store_path();
  return t_text[0].c_str();
}

}  // extern "C"
