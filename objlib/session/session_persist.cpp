// The session control's saved properties: the table of names and types, save, and a load
// that applies a whole set or nothing.
#include <array>

#include "objlib/persist/saved_properties.h"
#include "objlib/session/zeloaif_ctrl.h"
#include "platform/codepage/codepage.h"

namespace tavrin {

namespace {

// What a saved set is checked against; 0 for a value that is not a property of the interface.
struct Saved {
  const char* name;
  SavedType type;
  au::DispId id;
};

constexpr std::array<Saved, 15> kSaved{{
    {"_cx", SavedType::kInt32, 0},
    {"_cy", SavedType::kInt32, 0},
    {"ConnectionString", SavedType::kText, 46},
    {"Timeout", SavedType::kInt32, 16},
    {"Show Connect Dialog", SavedType::kBoolean, 28},
    {"HostName", SavedType::kText, 26},
    {"AccountPath", SavedType::kText, 21},
    {"UserName", SavedType::kText, 23},
    {"Password", SavedType::kText, 22},
    {"Transport", SavedType::kInt32, 19},
    {"DataBaseType", SavedType::kInt32, 29},
    {"OnError", SavedType::kBoolean, 27},
    {"Lock Value", SavedType::kInt32, 12},
    {"Release Value", SavedType::kInt32, 13},
    {"Blocking Value", SavedType::kInt32, 11},
}};

// ERROR_INVALID_DATA as a result code: the bytes are not a set this library can load.
constexpr au::HRESULT kBadSavedSet = au::hr_from_win32(13);

// Every saved value of a control, to put back when a load fails half-way.
struct Snapshot {
  std::string host_name, account_path, user_name, password, connection_string;
  int32_t transport, database_type, timeout, show_connect_dialog, default_lock, default_blocking, default_release,
      extent_cx, extent_cy;
  int16_t exception_on_error;
  bool dirty;
};

// The load's failure: in the thread's error information, and as the result.
au::HRESULT bad_set(const std::string& why) {
  au::raise_error(u"ZeloaifCtrl", au::from_utf8(why), kBadSavedSet, kIidIZeloaifCtrl);
  return kBadSavedSet;
}

}  // namespace

au::HRESULT ZeloaifCtrl::InitNew() {
  host_name.clear();
  account_path.clear();
  user_name.clear();
  password.clear();
  connection_string.clear();
  transport = database_type = timeout = 0;
  show_connect_dialog = 1;
  default_lock = 0;
  default_blocking = 2;
  default_release = 12;
  extent_cx = extent_cy = 847;
  set_exception_on_error(0);
  dirty_ = false;
  return au::S_OK;
}

au::HRESULT ZeloaifCtrl::Save(std::vector<uint8_t>* out, bool clear_dirty) {
  if (out == nullptr) return au::E_POINTER;
  auto number = [](const char* n, int32_t v) { return SavedProperty{n, SavedType::kInt32, v, {}}; };
  auto boolean = [](const char* n, bool v) { return SavedProperty{n, SavedType::kBoolean, v ? -1 : 0, {}}; };
  auto text = [](const char* n, const std::string& v) { return SavedProperty{n, SavedType::kText, 0, v}; };
  // The password stays out: a saved form is a file anyone may read.
  const std::vector<SavedProperty> entries{
      number("_cx", extent_cx),
      number("_cy", extent_cy),
      text("ConnectionString", connection_string),
      number("Timeout", timeout),
      boolean("Show Connect Dialog", show_connect_dialog != 0),
      text("HostName", host_name),
      text("AccountPath", account_path),
      text("UserName", user_name),
      number("Transport", transport),
      number("DataBaseType", database_type),
      boolean("OnError", exception_on_error() != 0),
      number("Lock Value", default_lock),
      number("Release Value", default_release),
      number("Blocking Value", default_blocking),
  };
  try {
    *out = encode_saved_properties(entries);
  } catch (const std::bad_alloc&) {
    return au::E_OUTOFMEMORY;
  }
  if (clear_dirty) dirty_ = false;
  return au::S_OK;
}

au::HRESULT ZeloaifCtrl::Load(const uint8_t* data, size_t size) {
  if (data == nullptr && size != 0) return au::E_POINTER;
  std::vector<SavedProperty> entries;
  std::string error;
  if (!decode_saved_properties(std::span<const uint8_t>(data, size), &entries, &error)) {
    return bad_set(error);
  }
  // Names this version does not know (a later version's) are passed over.
  std::array<const SavedProperty*, kSaved.size()> found{};
  for (const SavedProperty& p : entries) {
    for (size_t i = 0; i < kSaved.size(); ++i) {
      if (p.name != kSaved[i].name) continue;
      if (p.type != kSaved[i].type) {
        return bad_set("the saved property set is corrupted: \"" + p.name + "\" is saved as " +
                       saved_type_name(p.type) + ", not as " + saved_type_name(kSaved[i].type));
      }
      found[i] = &p;
    }
  }

  const Snapshot before{host_name,     account_path,      user_name,
                        password,      connection_string, transport,
                        database_type, timeout,           show_connect_dialog,
                        default_lock,  default_blocking,  default_release,
                        extent_cx,     extent_cy,         exception_on_error(),
                        dirty_};
  auto restore = [&] {
    host_name = before.host_name;
    account_path = before.account_path;
    user_name = before.user_name;
    password = before.password;
    connection_string = before.connection_string;
    transport = before.transport;
    database_type = before.database_type;
    timeout = before.timeout;
    show_connect_dialog = before.show_connect_dialog;
    default_lock = before.default_lock;
    default_blocking = before.default_blocking;
    default_release = before.default_release;
    extent_cx = before.extent_cx;
    extent_cy = before.extent_cy;
    set_exception_on_error(before.exception_on_error);
    dirty_ = before.dirty;
    notifier_.changed(au::DISPID_UNKNOWN);
  };

  // Every property starts from its initial value, so that a set loads to the same state in any
  // control: one the set lacks keeps it (a set without the password leaves it empty), and so
  // does one whose saved value its setter ignores.
  InitNew();
  for (size_t i = 0; i < kSaved.size(); ++i) {
    const Saved& s = kSaved[i];
    const SavedProperty* p = found[i];
    if (p == nullptr) continue;
    const std::string_view name = s.name;
    // The extent is the container's, not a property of the interface.
    if (name == "_cx" || name == "_cy") {
      (name == "_cx" ? extent_cx : extent_cy) = p->number;
      continue;
    }
    au::Variant value = s.type == SavedType::kText      ? au::Variant(platform::codepage::to_text(p->text))
                        : s.type == SavedType::kBoolean ? au::Variant(p->number != 0)
                                                        : au::Variant(p->number);
    // The time-out's setter hands the value to the session, and without one it reports "not
    // connected": a control being loaded has no session yet, so the value is only stored.
    if (name == "Timeout" && !connected_) {
      timeout = value.i4();
      changed(16);
      continue;
    }
    au::Variant ignored;
    if (au::HRESULT hr = interface_info().invoke(*this, s.id, au::DISPATCH_PROPERTYPUT,
                                                 std::span<au::Variant>(&value, 1), &ignored, nullptr, nullptr);
        au::failed(hr)) {
      au::ErrorInfo info;
      const bool has_info = au::get_error_info(&info);
      restore();
      if (has_info) au::set_error_info(std::move(info));
      return hr;
    }
  }
  notifier_.changed(au::DISPID_UNKNOWN);  // and those InitNew reset
  dirty_ = false;
  return au::S_OK;
}

}  // namespace tavrin
