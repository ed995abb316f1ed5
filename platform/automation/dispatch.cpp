/*
 * Keeps per-thread error information and describes an interface's members in a table that resolves
 * names case-insensitively and maps ids to method, get and put entries. invoke checks the argument
 * count, fills omitted optional arguments, passes by-reference arguments through and converts the
 * others to their declared types before calling the member's handler. An error the handler raises
 * is moved into the caller's ExcepInfo, or left as thread error information, and the call reports
 * DISP_E_EXCEPTION. The file also provides a class factory around a create function, and
 * PropertyNotifier, which holds a reference to each advised sink under its cookie.
 */
#include "platform/automation/dispatch.h"

#include <optional>

namespace platform::automation {

namespace {

// The thread's error information (single-threaded apartment: one per thread, no lock).
thread_local std::optional<ErrorInfo> t_error;

// Adds 32 to A–Z and to 0xC0–0xDE except 0xD7, so 'Q' (0x51) becomes 'q' (0x71). Every other
// character, including letters outside these ranges, compares exactly.
char16_t fold(char16_t c) {
  // ASCII and Latin-1 letters, which is what member names use.
  if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return static_cast<char16_t>(c + 32);
  return c;
}

// Ids below this are found by index rather than by hash (tables number their members from 0).
constexpr DispId kMaxSmallId = 1024;

// A small buffer for argument pointers, on the stack for the usual counts.
class ArgSlots {
 public:
  // Up to kInline pointers use the array and more use the vector. Every access checks n_ to pick
  // the same storage.
  explicit ArgSlots(size_t n) : n_(n) {
    if (n > kInline) heap_.resize(n);
  }
  Variant*& operator[](size_t i) { return n_ > kInline ? heap_[i] : inline_[i]; }
  Variant* const* data() const { return n_ > kInline ? heap_.data() : inline_; }

 private:
  static constexpr size_t kInline = 12;
  size_t n_;
  // Not zeroed: every slot is written before the call reads it, and zeroing costs a call by
  // DISPID more than the rest of its argument handling.
  Variant* inline_[kInline];
  std::vector<Variant*> heap_;
};

}  // namespace

void set_error_info(ErrorInfo info) { t_error = std::move(info); }
void clear_error_info() { t_error.reset(); }

// Taking the information clears it, so a second call returns false. A null out discards the
// information.
bool get_error_info(ErrorInfo* out) {
  if (!t_error) return false;
  if (out != nullptr) *out = std::move(*t_error);
  t_error.reset();
  return true;
}

// A handler returns this DISP_E_EXCEPTION; invoke then picks up the stored information for its
// caller.
HRESULT raise_error(std::u16string source, std::u16string description, HRESULT code, const Guid& iid) {
  set_error_info(ErrorInfo{iid, std::move(source), std::move(description), code});
  return DISP_E_EXCEPTION;
}

// Hashes folded characters, so names that NameEq treats as equal always hash alike.
size_t InterfaceInfo::NameHash::operator()(std::u16string_view s) const {
  size_t h = 1469598103934665603ull;
  for (char16_t c : s) h = (h ^ fold(c)) * 1099511628211ull;
  return h;
}

bool InterfaceInfo::NameEq::operator()(std::u16string_view a, std::u16string_view b) const {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// Each slot is set only while it is still negative, so the first member of a kind for an id keeps
// that slot. by_name_.emplace likewise keeps the first id for a name.
InterfaceInfo::InterfaceInfo(Guid iid, std::u16string name, std::u16string help, std::vector<MemberInfo> members)
    : iid_(iid), name_(std::move(name)), help_(std::move(help)), members_(std::move(members)) {
  by_name_.reserve(members_.size());
  for (size_t i = 0; i < members_.size(); ++i) {
    const MemberInfo& m = members_[i];
    by_name_.emplace(m.name, m.id);  // views into members_, which never changes again
    Slots& s = by_id_[m.id];
    int& slot = m.kind == kPut ? s.put : m.kind == kGet ? s.get : s.method;
    if (slot < 0) slot = static_cast<int>(i);
  }
  // Ids 0 to kMaxSmallId-1 are copied into a dense vector as long as the highest such id plus one.
  // Ids missing within that range keep default Slots.
  for (const auto& [id, slots] : by_id_) {
    if (id < 0 || id >= kMaxSmallId) continue;
    if (static_cast<size_t>(id) >= by_small_id_.size()) by_small_id_.resize(static_cast<size_t>(id) + 1);
    by_small_id_[static_cast<size_t>(id)] = slots;
  }
}

HRESULT InterfaceInfo::id_of_name(std::u16string_view name, DispId* id) const {
  if (id == nullptr) return E_POINTER;
  auto it = by_name_.find(name);
  if (it == by_name_.end()) {
    *id = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
  }
  *id = it->second;
  return S_OK;
}

// An id inside the vector is found by index. A non-negative id beyond the vector but below
// kMaxSmallId cannot exist, so it skips the map. When several flags are set the method wins over
// get, and get wins over put: Auto::call's METHOD|PROPERTYGET prefers the method.
const MemberInfo* InterfaceInfo::find(DispId id, uint16_t flags) const {
  const Slots* found = nullptr;
  if (id >= 0 && static_cast<size_t>(id) < by_small_id_.size()) {
    found = &by_small_id_[static_cast<size_t>(id)];
  } else if (id < 0 || id >= kMaxSmallId) {
    auto it = by_id_.find(id);
    if (it != by_id_.end()) found = &it->second;
  }
  if (found == nullptr) return nullptr;
  const Slots& s = *found;
  int slot = -1;
  if ((flags & DISPATCH_METHOD) && s.method >= 0)
    slot = s.method;
  else if ((flags & DISPATCH_PROPERTYGET) && s.get >= 0)
    slot = s.get;
  else if ((flags & DISPATCH_PROPERTYPUT) && s.put >= 0)
    slot = s.put;
  return slot >= 0 ? &members_[static_cast<size_t>(slot)] : nullptr;
}

HRESULT InterfaceInfo::invoke(IDispatch& self, DispId id, uint16_t flags, std::span<Variant> args, Variant* result,
                              ExcepInfo* excep, uint32_t* arg_err) const {
  const MemberInfo* m = find(id, flags);
  if (m == nullptr || m->handler == nullptr) return DISP_E_MEMBERNOTFOUND;
  const bool put = m->kind == kPut;
  const size_t declared = m->params.size() + (put ? 1 : 0);
  // Without put, fewer arguments are allowed and missing ones are handled as omitted. A put needs
  // exactly the parameters plus the value: a put with one parameter needs two arguments, and one
  // argument gives DISP_E_BADPARAMCOUNT.
  if (args.size() > declared || (put && args.size() < declared)) return DISP_E_BADPARAMCOUNT;

  ArgSlots slots(declared);
  std::vector<Variant> scratch;  // converted and omitted arguments; reserved, so never moves
  auto fail_at = [&](size_t i, HRESULT hr) {
    if (arg_err != nullptr) *arg_err = static_cast<uint32_t>(i);
    return hr;
  };
  ParamInfo value_param;
  // VT_EMPTY as the member type means the put accepts a value of any type.
  if (put) value_param.type = m->type == VT_EMPTY ? uint16_t{VT_VARIANT} : m->type;
  for (size_t i = 0; i < declared; ++i) {
    // Past the declared parameters: the value of a put.
    const ParamInfo* p = i < m->params.size() ? &m->params[i] : &value_param;
    if (i >= args.size() || args[i].value().is_omitted()) {
      if (!(p->flags & kOptional)) return fail_at(i, DISP_E_PARAMNOTOPTIONAL);
      if (i < args.size()) {
        slots[i] = &args[i].value();
      } else {
        // Reserving all declared slots before the first emplace_back keeps earlier pointers into
        // scratch valid, because at most one entry is added per slot.
        if (scratch.capacity() == 0) scratch.reserve(declared);
        slots[i] = &scratch.emplace_back(Variant::omitted());
      }
      continue;
    }
    Variant& a = args[i];
    if (p->flags & kByRef) {
      // The handler gets the referenced variant itself, so its writes reach the caller's variable.
      slots[i] = a.is_byref() ? a.ref() : &a;
      continue;
    }
    Variant& v = a.value();
    // A matching type, or a VT_VARIANT parameter, passes the caller's value without a copy.
    if (p->type == VT_VARIANT || v.type() == p->type) {
      slots[i] = &v;
      continue;
    }
    if (scratch.capacity() == 0) scratch.reserve(declared);
    Variant& converted = scratch.emplace_back();
    // A failed conversion reports the failing argument's index through arg_err.
    HRESULT hr = change_type(v, p->type, &converted);
    if (failed(hr)) return fail_at(i, hr);
    slots[i] = &converted;
  }

  std::optional<Variant> local;
  // When the caller wants no result, the handler writes into a local that is then discarded. The
  // result is cleared before the handler runs.
  Variant& r = result != nullptr ? *result : local.emplace();
  r.clear();
  Args call_args(slots.data(), declared);
  if (t_error) t_error.reset();  // only what this call raises may be reported
  HRESULT hr = m->handler(self, call_args, r);
  if (succeeded(hr)) return hr;
  ErrorInfo info;
  // A failure without raised information returns the handler's own code.
  if (!get_error_info(&info)) return hr;
  // Without an ExcepInfo to receive it, the information goes back to the thread, where
  // get_error_info can still retrieve it.
  if (excep != nullptr) {
    excep->source = std::move(info.source);
    excep->description = std::move(info.description);
    excep->scode = info.code;
  } else {
    set_error_info(std::move(info));
  }
  return DISP_E_EXCEPTION;
}

// ---- class factory ----

namespace {

// Starts with one reference. The private destructor means the object can only be destroyed through
// Release.
class FunctionFactory final : public IClassFactory {
 public:
  FunctionFactory(CreateFunction create, long* locks) : create_(create), locks_(locks) {}
  HRESULT QueryInterface(const Guid& iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (iid != IUnknown::iid && iid != IClassFactory::iid) return E_NOINTERFACE;
    *out = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  uint32_t AddRef() override { return ++refs_; }
  uint32_t Release() override {
    uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT CreateInstance(IUnknown* outer, const Guid& iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    return create_(iid, out);
  }
  HRESULT LockServer(bool lock) override {
    // Adjusts the counter shared through locks without any locking.
    if (locks_ != nullptr) *locks_ += lock ? 1 : -1;
    return S_OK;
  }

 private:
  ~FunctionFactory() = default;
  CreateFunction create_;
  long* locks_;
  uint32_t refs_ = 1;
};

}  // namespace

// The creation reference is dropped after QueryInterface, so on success the caller holds the only
// reference. On failure the factory is deleted here.
HRESULT make_class_factory(CreateFunction create, long* locks, const Guid& iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (create == nullptr) return CLASS_E_CLASSNOTAVAILABLE;
  auto* f = new (std::nothrow) FunctionFactory(create, locks);
  if (f == nullptr) return E_OUTOFMEMORY;
  HRESULT hr = f->QueryInterface(iid, out);
  f->Release();
  return hr;
}

// ---- property notification ----

PropertyNotifier::~PropertyNotifier() {
  // Drops the reference that advise took for each sink still registered.
  for (auto& [cookie, sink] : sinks_) sink->Release();
}

// Cookies come from a running counter, so the same sink advised twice gets two cookies and two
// references.
HRESULT PropertyNotifier::advise(IPropertyNotifySink* sink, uint32_t* cookie) {
  if (sink == nullptr || cookie == nullptr) return E_POINTER;
  sink->AddRef();
  *cookie = next_cookie_++;
  sinks_.emplace_back(*cookie, sink);
  return S_OK;
}

HRESULT PropertyNotifier::unadvise(uint32_t cookie) {
  for (auto it = sinks_.begin(); it != sinks_.end(); ++it) {
    if (it->first == cookie) {
      IPropertyNotifySink* sink = it->second;
      // The entry is erased before Release, so a Release that re-enters the notifier sees the list
      // without it. An unknown cookie gives E_INVALIDARG.
      sinks_.erase(it);
      sink->Release();
      return S_OK;
    }
  }
  return E_INVALIDARG;
}

void PropertyNotifier::changed(DispId id) {
  // A sink may unadvise while it is told; walk a copy that holds its own references.
  auto copy = sinks_;
  // Sinks advised during the walk are not told about this change.
  for (auto& [cookie, sink] : copy) sink->AddRef();
  for (auto& [cookie, sink] : copy) {
    sink->OnChanged(id);
    sink->Release();
  }
}

// Stops at the first sink that answers S_FALSE. Any other answer, failures included, counts as
// consent. This walks sinks_ itself, not a copy.
bool PropertyNotifier::request_edit(DispId id) {
  for (auto& [cookie, sink] : sinks_) {
    if (sink->OnRequestEdit(id) == S_FALSE) return false;
  }
  return true;
}

}  // namespace platform::automation
