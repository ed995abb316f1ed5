// The member table of IZeloaifCtrl.
#include <filesystem>

#include "objlib/common/values.h"
#include "objlib/errors/members.h"
#include "objlib/file/zel_file.h"
#include "objlib/session/session_ui.h"
#include "objlib/session/zeloaif_ctrl.h"

namespace tavrin {

namespace {

using au::Args;
using au::DispId;
using au::HRESULT;
using au::IDispatch;
using au::kGet;
using au::kMethod;
using au::kPut;
using au::MemberInfo;
using au::S_OK;
using au::Variant;
using au::VT_BOOL;
using au::VT_BSTR;
using au::VT_DISPATCH;
using au::VT_EMPTY;
using au::VT_I4;
using au::VT_VARIANT;

// The downcast is valid only because this member table is registered for ZeloaifCtrl objects.
ZeloaifCtrl& ses(IDispatch& d) { return static_cast<ZeloaifCtrl&>(d); }

// An object result, then the exit check.
HRESULT object_result(IDispatch& d, const au::ComPtr<IDispatch>& obj, Variant& r) {
  // The result is set first, so the caller gets whatever object came back, possibly none, together
  // with the session's exit_check result.
  r = object_of(obj);
  return ses(d).exit_check();
}

// A stored text property that takes effect at the next Connect.
template <std::string ZeloaifCtrl::*Field, DispId Id>
MemberInfo text_get(const char16_t* name, const char16_t* help) {
  // Field is a pointer to a std::string member, so each instantiation reads one stored connection
  // property and returns it as text.
  return {name, Id, kGet, {}, VT_BSTR, help, [](IDispatch& d, Args&, Variant& r) -> HRESULT {
            r = text_of(ses(d).*Field);
            return S_OK;
          }};
}
template <std::string ZeloaifCtrl::*Field, DispId Id>
MemberInfo text_put(const char16_t* name, const char16_t* help) {
  return {name, Id, kPut, {}, VT_BSTR, help, [](IDispatch& d, Args& a, Variant&) -> HRESULT {
            // Any text is accepted as it is. Id 46 is ConnectionString; every other text property
            // (21, 22, 23, 26) is reported to changed().
            ses(d).*Field = bytes_of(a[0].text());
            // The connection string is not among the properties the control saves as changed.
            if (Id != 46) ses(d).changed(Id);
            return S_OK;
          }};
}

template <int32_t Key>
MemberInfo mark_member(const char16_t* name, DispId id) {
  // Key chooses which mark the session returns, and it differs from the dispatch id: FM uses 5
  // with id 4, while SQLNULL uses 1 with id 25.
  return {
      name, id, kGet, {}, VT_BSTR, u"A mark character of the session", [](IDispatch& d, Args&, Variant& r) -> HRESULT {
        r = text_of(ses(d).mark(Key));
        return S_OK;
      }};
}

std::u16string help_file() {
  // Uses the address of this function to find the module that contains it; the help file is
  // expected beside that module.
  std::filesystem::path lib = au::module_path(reinterpret_cast<const void*>(&help_file));
  return au::from_utf8((lib.parent_path() / "tavrin.hlp").string());
}

}  // namespace

const au::InterfaceInfo& ZeloaifCtrl::interface_info() {
  // A get and a put of the same property share one dispatch id. About uses -552, the standard
  // automation dispatch id for an About box.
  static const au::InterfaceInfo info(
      kIidIZeloaifCtrl, u"IZeloaifCtrl", u"A session with an Orvane or Vondrel server",
      {
          {u"Connect",
           1,
           kMethod,
           {},
           VT_BOOL,
           u"Logs in with the connection properties",
           [](IDispatch& d, Args&, Variant& r) -> HRESULT {
             // ok stays false unless connect reports success, and it is returned alongside
             // connect's HRESULT.
             bool ok = false;
             HRESULT hr = ses(d).connect(&ok);
             r = Variant(ok);
             return hr;
           }},
          {u"Disconnect",
           2,
           kMethod,
           {},
           VT_EMPTY,
           u"Ends the session",
           [](IDispatch& d, Args&, Variant&) -> HRESULT { return ses(d).disconnect(); }},
          mark_member<5>(u"FM", 4),
          mark_member<4>(u"VM", 5),
          mark_member<3>(u"SVM", 6),
          mark_member<6>(u"IM", 7),
          mark_member<2>(u"TM", 8),
          {u"Iconv",
           9,
           kMethod,
           {{u"StringValue", VT_BSTR}, {u"FormatString", VT_BSTR}},
           VT_BSTR,
           u"Converts a value to its internal form on the server",
           [](IDispatch& d, Args& a, Variant& r) -> HRESULT {
             // Iconv and Oconv share conversion; true asks for the internal form, false for the
             // external form.
             r = text_of(ses(d).conversion(true, bytes_of(a[0].text()), bytes_of(a[1].text())));
             return ses(d).exit_check();
           }},
          {u"IsActive",
           10,
           kMethod,
           {},
           VT_BOOL,
           u"Whether the session is connected",
           [](IDispatch& d, Args&, Variant& r) -> HRESULT {
             // Reads local state only, so there is no exit check.
             r = Variant(ses(d).connected());
             return S_OK;
           }},
          {u"DefaultBlockingStrategy",
           11,
           kGet,
           {},
           VT_I4,
           u"Blocking strategy of files opened from now on",
           [](IDispatch& d, Args&, Variant& r) -> HRESULT {
             r = Variant(ses(d).default_blocking);
             return S_OK;
           }},
          {u"DefaultBlockingStrategy",
           11,
           kPut,
           {},
           VT_I4,
           u"Blocking strategy of files opened from now on",
           [](IDispatch& d, Args& a, Variant&) -> HRESULT {
             // An invalid strategy leaves the stored value unchanged, but changed(11) is called
             // either way.
             if (valid_blocking_strategy(a[0].i4())) ses(d).default_blocking = a[0].i4();
             ses(d).changed(11);
             return S_OK;
           }},
          {u"DefaultLockStrategy",
           12,
           kGet,
           {},
           VT_I4,
           u"Lock strategy of files opened from now on",
           [](IDispatch& d, Args&, Variant& r) -> HRESULT {
             r = Variant(ses(d).default_lock);
             return S_OK;
           }},
          {u"DefaultLockStrategy",
           12,
           kPut,
           {},
           VT_I4,
           u"Lock strategy of files opened from now on",
           [](IDispatch& d, Args& a, Variant&) -> HRESULT {
             // As with blocking, an invalid lock strategy is ignored while changed(12) still runs.
             if (valid_lock_strategy(a[0].i4())) ses(d).default_lock = a[0].i4();
             ses(d).changed(12);
             return S_OK;
           }},
          {u"DefaultReleaseStrategy",
           13,
           kGet,
           {},
           VT_I4,
           u"Release strategy of files opened from now on",
           [](IDispatch& d, Args&, Variant& r) -> HRESULT {
             r = Variant(ses(d).default_release);
             return S_OK;
           }},
          {u"DefaultReleaseStrategy",
           13,
           kPut,
           {},
           VT_I4,
           u"Release strategy of files opened from now on",
           [](IDispatch& d, Args& a, Variant&) -> HRESULT {
             // Every value is accepted once normalise_release_strategy has mapped it; nothing is
             // rejected here.
             ses(d).default_release = normalise_release_strategy(a[0].i4());
             ses(d).changed(13);
             return S_OK;
           }},
          error_member<ZeloaifCtrl>(14),
          status_member<ZeloaifCtrl>(15),
          {u"Timeout",
           16,
           kGet,
           {},
           VT_I4,
           u"Seconds each network wait of the session may last",
           [](IDispatch& d, Args&, Variant& r) -> HRESULT {
             r = Variant(ses(d).timeout);
             return S_OK;
           }},
          {u"Timeout",
           16,
           kPut,
           {},
           VT_I4,
           u"Seconds each network wait of the session may last",
           [](IDispatch& d, Args& a, Variant&) -> HRESULT { return ses(d).set_timeout(a[0].i4()); }},
          {u"Identifier",
           17,
           kGet,
           {},
           VT_I4,
           u"The call-level session number, -1 while not connected",
           [](IDispatch& d, Args&, Variant& r) -> HRESULT {
             r = Variant(ses(d).identifier());
             return S_OK;
           }},
          {u"HostType",
           18,
           kGet,
           {},
           VT_I4,
           u"The kind of server host",
           [](IDispatch& d, Args&, Variant& r) -> HRESULT {
             // HostType and the Transport get end with exit_check, unlike the getters that only
             // read stored fields.
             r = Variant(ses(d).host_type());
             return ses(d).exit_check();
           }},
          {u"Transport",
           19,
           kGet,
           {},
           VT_I4,
           u"0 default, 1 TCP, 2 LAN",
           [](IDispatch& d, Args&, Variant& r) -> HRESULT {
             // The get reads current_transport(), not the transport field that the put writes.
             r = Variant(ses(d).current_transport());
             return ses(d).exit_check();
           }},
          {u"Transport",
           19,
           kPut,
           {},
           VT_I4,
           u"0 default, 1 TCP, 2 LAN",
           [](IDispatch& d, Args& a, Variant&) -> HRESULT {
             // Stored without a range check and reported to changed(19).
             ses(d).transport = a[0].i4();
             ses(d).changed(19);
             return S_OK;
           }},
          {u"HelpFile",
           20,
           kGet,
           {},
           VT_BSTR,
           u"The library's help file",
           [](IDispatch&, Args&, Variant& r) -> HRESULT {
             // The path is worked out again on each read and needs no session.
             r = Variant(help_file());
             return S_OK;
           }},
          text_get<&ZeloaifCtrl::account_path, 21>(u"AccountPath", u"The account to log in to"),
          text_put<&ZeloaifCtrl::account_path, 21>(u"AccountPath", u"The account to log in to"),
          text_get<&ZeloaifCtrl::password, 22>(u"Password", u"The user's password"),
          text_put<&ZeloaifCtrl::password, 22>(u"Password", u"The user's password"),
          text_get<&ZeloaifCtrl::user_name, 23>(u"UserName", u"The user to log in as"),
          text_put<&ZeloaifCtrl::user_name, 23>(u"UserName", u"The user to log in as"),
          mark_member<1>(u"SQLNULL", 25),
          text_get<&ZeloaifCtrl::host_name, 26>(u"HostName", u"The server host"),
          text_put<&ZeloaifCtrl::host_name, 26>(u"HostName", u"The server host"),
          exception_on_error_get<ZeloaifCtrl>(27),
          {u"ExceptionOnError",
           27,
           kPut,
           {},
           VT_VARIANT,
           u"Whether failures raise errors",
           [](IDispatch& d, Args& a, Variant&) -> HRESULT {
             int32_t v = 0;
             // A value that exception_on_error_value refuses returns its HRESULT before the flag
             // or changed() is touched.
             if (HRESULT hr = exception_on_error_value(a[0], &v); au::failed(hr)) return hr;
             ses(d).set_exception_on_error(v);
             ses(d).changed(27);
             return S_OK;
           }},
          {u"ShowConnectDialog",
           28,
           kGet,
           {},
           VT_BOOL,
           u"Whether Connect asks for missing details",
           [](IDispatch& d, Args&, Variant& r) -> HRESULT {
             // The field is narrowed to int16_t before the test, so 1 and -1 both read as true and
             // 0 as false.
             r = Variant(static_cast<int16_t>(ses(d).show_connect_dialog) != 0);
             return S_OK;
           }},
          {u"ShowConnectDialog",
           28,
           kPut,
           {},
           VT_I4,
           u"Whether Connect asks for missing details",
           [](IDispatch& d, Args& a, Variant&) -> HRESULT {
             // Unlike the neighbouring puts, this one does not call changed().
             ses(d).show_connect_dialog = a[0].i4();
             return S_OK;
           }},
          {u"DataBaseType",
           29,
           kGet,
           {},
           VT_I4,
           u"0 default, 1 Orvane, 2 Vondrel",
           [](IDispatch& d, Args&, Variant& r) -> HRESULT {
             r = Variant(ses(d).database_type);
             return S_OK;
           }},
          {u"DataBaseType",
           29,
           kPut,
           {},
           VT_I4,
           u"0 default, 1 Orvane, 2 Vondrel",
           [](IDispatch& d, Args& a, Variant&) -> HRESULT {
             // Stored without a range check and reported to changed(29).
             ses(d).database_type = a[0].i4();
             ses(d).changed(29);
             return S_OK;
           }},
          {u"Transaction",
           30,
           kGet,
           {},
           VT_DISPATCH,
           u"The session's transaction object",
           [](IDispatch& d, Args&, Variant& r) -> HRESULT { return object_result(d, ses(d).transaction(), r); }},
          {u"Command",
           31,
           kGet,
           {},
           VT_DISPATCH,
           u"The session's command object",
           [](IDispatch& d, Args&, Variant& r) -> HRESULT { return object_result(d, ses(d).command(), r); }},
          {u"NLSMap",
           32,
           kGet,
           {},
           VT_DISPATCH,
           u"The session's NLS map object, when NLS is in force",
           [](IDispatch& d, Args&, Variant& r) -> HRESULT {
             // Returns S_OK without an exit check, unlike NLSLocale, which goes through
             // object_result.
             r = object_of(ses(d).nls_map());
             return S_OK;
           }},
          {u"NLSLocale",
           33,
           kGet,
           {},
           VT_DISPATCH,
           u"The session's NLS locale object, when NLS is in force",
           [](IDispatch& d, Args&, Variant& r) -> HRESULT { return object_result(d, ses(d).nls_locale(), r); }},
          {u"GetAtVariable",
           34,
           kMethod,
           {{u"VariableId", VT_I4}},
           VT_BSTR,
           u"A server value",
           [](IDispatch& d, Args& a, Variant& r) -> HRESULT {
             // The text is set before exit_check, so it comes back together with the call's
             // outcome.
             r = text_of(ses(d).get_at_variable(a[0].i4()));
             return ses(d).exit_check();
           }},
          {u"SetAtVariable",
           35,
           kMethod,
           {{u"VariableId", VT_I4}, {u"VariableValue", VT_BSTR}},
           VT_EMPTY,
           u"Sets a server value",
           [](IDispatch& d, Args& a, Variant&) -> HRESULT {
             ses(d).set_at_variable(a[0].i4(), bytes_of(a[1].text()));
             return ses(d).exit_check();
           }},
          {u"OpenFile",
           36,
           kMethod,
           {{u"FileName", VT_BSTR}},
           VT_DISPATCH,
           u"Opens a file (\"DICT name\" opens its dictionary)",
           [](IDispatch& d, Args& a, Variant& r) -> HRESULT {
             return object_result(d, ses(d).open_file(bytes_of(a[0].text())), r);
           }},
          {u"Oconv",
           37,
           kMethod,
           {{u"StringValue", VT_BSTR}, {u"FormatString", VT_BSTR}},
           VT_BSTR,
           u"Converts a value to its external form on the server",
           [](IDispatch& d, Args& a, Variant& r) -> HRESULT {
             r = text_of(ses(d).conversion(false, bytes_of(a[0].text()), bytes_of(a[1].text())));
             return ses(d).exit_check();
           }},
          {u"ReleaseTaskLock",
           38,
           kMethod,
           {{u"LockNumber", VT_I4}},
           VT_EMPTY,
           u"Releases a task lock",
           [](IDispatch& d, Args& a, Variant&) -> HRESULT {
             // ReleaseTaskLock and SetTaskLock share task_lock; the first argument chooses release
             // (false) or set (true).
             ses(d).task_lock(false, a[0].i4());
             return ses(d).exit_check();
           }},
          {u"SetTaskLock",
           39,
           kMethod,
           {{u"LockNumber", VT_I4}},
           VT_EMPTY,
           u"Takes a task lock",
           [](IDispatch& d, Args& a, Variant&) -> HRESULT {
             ses(d).task_lock(true, a[0].i4());
             return ses(d).exit_check();
           }},
          {u"DynamicArray",
           40,
           kMethod,
           {},
           VT_DISPATCH,
           u"A new dynamic array",
           [](IDispatch& d, Args&, Variant& r) -> HRESULT { return object_result(d, ses(d).dynamic_array(), r); }},
          {u"OpenSequential",
           41,
           kMethod,
           {{u"FileName", VT_BSTR}, {u"RecordId", VT_BSTR}, {u"CreateFlag", VT_BOOL}},
           VT_DISPATCH,
           u"Opens a record as a sequential file",
           [](IDispatch& d, Args& a, Variant& r) -> HRESULT {
             return object_result(
                 d, ses(d).open_sequential(bytes_of(a[0].text()), bytes_of(a[1].text()), a[2].boolean()), r);
           }},
          {u"Subroutine",
           42,
           kMethod,
           {{u"SubroutineName", VT_BSTR}, {u"NumArgs", VT_I4}},
           VT_DISPATCH,
           u"A cataloged subroutine with a number of arguments",
           [](IDispatch& d, Args& a, Variant& r) -> HRESULT {
             // A null object comes back with S_OK unless the error is kNoMemory; only an object or
             // a memory failure goes through exit_check.
             auto obj = ses(d).subroutine(bytes_of(a[0].text()), a[1].i4());
             r = object_of(obj);
             // A refused argument count is reported in Error only.
             return obj || ses(d).block().error == kNoMemory ? ses(d).exit_check() : S_OK;
           }},
          {u"SelectList",
           43,
           kMethod,
           {{u"ListNumber", VT_I4}},
           VT_DISPATCH,
           u"A numbered select list",
           [](IDispatch& d, Args& a, Variant& r) -> HRESULT {
             // As with Subroutine, a null list is returned with S_OK unless the error is
             // kNoMemory.
             auto obj = ses(d).select_list(a[0].i4());
             r = object_of(obj);
             // Not connected is reported in Error only.
             return obj || ses(d).block().error == kNoMemory ? ses(d).exit_check() : S_OK;
           }},
          {u"OpenDictionary",
           44,
           kMethod,
           {{u"File", VT_VARIANT}},
           VT_DISPATCH,
           u"Opens a dictionary, named or of a file object",
           [](IDispatch& d, Args& a, Variant& r) -> HRESULT {
             return object_result(d, ses(d).open_dictionary(a[0]), r);
           }},
          text_get<&ZeloaifCtrl::connection_string, 46>(u"ConnectionString", u"The server service to log in to"),
          text_put<&ZeloaifCtrl::connection_string, 46>(u"ConnectionString", u"The server service to log in to"),
          {u"About",
           -552,
           kMethod,
           {},
           VT_EMPTY,
           u"Shows the About box",
           [](IDispatch&, Args&, Variant&) -> HRESULT {
             // When session_ui() returns null, nothing is shown and the call still succeeds.
             if (SessionUi* ui = session_ui()) ui->about_box();
             return S_OK;
           }},
      });
  // Built once on the first call and shared by every ZeloaifCtrl object.
  return info;
}

}  // namespace tavrin
