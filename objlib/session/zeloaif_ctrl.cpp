/*
 * Implements the session control: connecting and logging in, the session-wide lookups, and the
 * factories for the objects that work within the session. Most server calls go through
 * server_operation, which records the outcome with store; exit_check turns it into the method's
 * result. The login keeps the session number, and every child object is created with that number
 * and the current exception-on-error setting. Command, transaction and NLS objects are created
 * lazily and kept until drop_connection or release_children clears them, so they only exist after
 * a successful connect.
 */
#include "objlib/session/zeloaif_ctrl.h"

#include <new>

#include "objlib/common/values.h"
#include "objlib/dynarray/zel_dyn_array.h"
#include "objlib/file/zel_file.h"
#include "objlib/selectlist/zel_select_list.h"
#include "objlib/seqfile/zel_seq_file.h"
#include "objlib/session/session_ui.h"
#include "platform/text/ascii.h"

namespace tavrin {

namespace {

// The dictionary of dictionaries, opened as a data file when the dictionary of a dictionary is
// asked for.
constexpr std::string_view kDictOfDicts = "DICT.DICT";
// VTSessionInfo keys.
constexpr int32_t kInfoHostType = 2;
constexpr int32_t kInfoTransport = 3;
constexpr int32_t kInfoNls = 6;

// True only for "DICT" in any case followed by a space: "dict ORDERS" qualifies, while
// "DICTIONARY" and a bare "DICT" do not.
bool starts_with_dict(std::string_view s) {
  return s.size() >= 5 && platform::text::equal_no_case(s.substr(0, 4), "DICT") && s[4] == ' ';
}

// An empty or all-blank input gives an empty view.
std::string_view skip_blanks(std::string_view s) {
  size_t i = s.find_first_not_of(' ');
  return i == std::string_view::npos ? std::string_view() : s.substr(i);
}

}  // namespace

// Leading blanks are skipped and trailing ones kept. "  DICT ORDERS" gives dictionary true and
// name "ORDERS". A doubled prefix, as in "DICT DICT ORDERS", is also removed, so it gives the same
// result.
ParsedFileName parse_file_name(std::string_view text) {
  std::string_view s = skip_blanks(text);
  ParsedFileName out;
  if (starts_with_dict(s)) {
    out.dictionary = true;
    s = skip_blanks(s.substr(5));
    if (s.find(' ') != std::string_view::npos && starts_with_dict(s)) s = skip_blanks(s.substr(5));
  }
  out.name.assign(s);
  return out;
}

// A suffix is added only when the host names no transport of its own: "srv" with transport 1
// becomes "srv:TCP", with 2 "srv:LAN", and with any other value stays "srv", while "srv:LAN" is
// never changed.
std::string login_host(std::string_view host, int32_t transport) {
  std::string out(host);
  if (out.find(':') == std::string::npos) {
    if (transport == 1) out += ":TCP";
    if (transport == 2) out += ":LAN";
  }
  return out;
}

const ErrorClass& ZeloaifCtrl::errors() {
  static const ErrorClass c{kClsidZeloaifCtrl, texts::kSession};
  return c;
}

ZeloaifCtrl::ZeloaifCtrl() : ErrorReporter(errors()) {}

// Children go first, then the session is quit, and only if it could be made the current one.
ZeloaifCtrl::~ZeloaifCtrl() {
  release_children();
  if (connected_ && vt().set_session(session()) == 0) vt().quit();
}

// Every property change both marks the control as needing a save and notifies the container.
void ZeloaifCtrl::changed(au::DispId id) {
  dirty_ = true;
  notifier_.changed(id);
}

void ZeloaifCtrl::release_children() {
  command_.reset();
  transaction_.reset();
  nls_map_.reset();
  nls_locale_.reset();
  pending_login_.reset();
}

// connected_ is cleared even when switching to the session fails, so a dead session is not quit
// twice.
void ZeloaifCtrl::drop_connection() {
  if (vt().set_session(session()) == 0) vt().quit();
  connected_ = false;
  release_children();
}

// Errors that are not connection losses leave the session and its children in place.
void ZeloaifCtrl::connection_lost(int32_t code) {
  if (connected_ && is_session_connection_loss(code)) drop_connection();
}

void ZeloaifCtrl::login() {
  const std::string host = login_host(host_name, transport);
  int32_t status = 0, value1 = 0, value2 = 0;
  VtBuffer output;
  const int32_t number =
      vt().open_session(host.c_str(), user_name.c_str(), password.c_str(), account_path.c_str(), &status, output.get(),
                        &value1, &value2, database_type, length_of(connection_string), connection_string.data());
  // A login that leaves output pending or waits for input still counts as connected, provided the
  // server gave a positive session number.
  if ((status == 0 || status == VT_MORE_OUTPUT || status == VT_AWAITING_INPUT) && number > 0) {
    set_session(number);
    connected_ = true;
    set_status(0);
    store(0);  // an earlier unacknowledged error stays pending
    if (status != 0) {
      // The leftover output and the two values are kept so that connect can hand them to the
      // command object.
      pending_login_ = CommandState{status == VT_MORE_OUTPUT ? kCommandMoreOutput : kCommandAwaitingInput,
                                    std::string(output.bytes()), value1, value2};
    }
  } else {
    store(status);
  }
}

bool ZeloaifCtrl::nls_in_force() {
  VtBuffer info;
  // Any failure, empty answer or first byte other than '1' means no NLS.
  return server_operation([&] { return vt().session_info(kInfoNls, info.get()); }) && !info.bytes().empty() &&
         info.bytes().front() == '1';
}

au::HRESULT ZeloaifCtrl::connect(bool* result) {
  *result = false;
  // The dialog is shown again until both host and account are filled in. With no provider, or on
  // Cancel, connect returns S_OK with result false.
  while (show_connect_dialog != 0 && (host_name.empty() || account_path.empty())) {
    namespace cp = platform::codepage;
    SessionUi* ui = session_ui();
    ConnectDetails d{
        cp::to_text(host_name), cp::to_text(account_path), cp::to_text(user_name), cp::to_text(password), transport,
        database_type};
    if (ui == nullptr || !ui->connect_dialog(d)) return au::S_OK;
    host_name = bytes_of(d.host_name);
    account_path = bytes_of(d.account_path);
    user_name = bytes_of(d.user_name);
    password = bytes_of(d.password);
    transport = d.transport;
    database_type = d.database_type;
  }
  // A control that is already connected skips the login, so calling connect again keeps the
  // session.
  if (!connected_) login();
  if (au::HRESULT hr = exit_check(); au::failed(hr)) return hr;
  const int32_t e = block().error;
  // A failed login ends with S_OK and result false; the status stored by login stays available for
  // the caller.
  if (e != 0 && e != VT_MORE_OUTPUT && e != VT_AWAITING_INPUT) return au::S_OK;
  // A timeout of 0 leaves the server's setting unchanged.
  if (timeout != 0) server_operation([&] { return vt().set_comms_timeout(timeout); });
  if (connected_ && nls_in_force()) {
    nls_map_ = ZelNLSMap::create(session(), exception_on_error() != 0);
    if (!nls_map_) store(kNoMemory);
    if (au::HRESULT hr = exit_check(); au::failed(hr)) return hr;
  }
  // The login's pending output becomes the command object's starting state, so the caller can
  // continue that dialogue through it.
  if (pending_login_) {
    command_ = ZelCommand::create(session(), exception_on_error() != 0, std::move(*pending_login_));
    pending_login_.reset();
    if (!command_) store(kNoMemory);
    if (au::HRESULT hr = exit_check(); au::failed(hr)) return hr;
  }
  *result = true;
  return au::S_OK;
}

au::HRESULT ZeloaifCtrl::disconnect() {
  if (connected_) {
    drop_connection();
  } else {
    // Disconnecting when not connected records kNotConnected but still drops any children.
    store(kNotConnected);
    release_children();
  }
  return exit_check();
}

au::HRESULT ZeloaifCtrl::set_timeout(int32_t seconds) {
  // The value is stored and announced before the server call, so it is kept even when there is no
  // session to take it.
  timeout = seconds;
  changed(16);
  server_operation([&] { return vt().set_comms_timeout(seconds); });
  return exit_check();
}

int32_t ZeloaifCtrl::host_type() {
  VtBuffer info;
  if (!server_operation([&] { return vt().session_info(kInfoHostType, info.get()); }) || info.bytes().empty()) {
    return 0;
  }
  const char c = info.bytes().front();
  // Only a digit in the first byte counts; "3" gives 3, while a letter, an empty answer or a
  // failure gives 0.
  return c >= '0' && c <= '9' ? c - '0' : 0;
}

int32_t ZeloaifCtrl::current_transport() {
  // Without a session this is the saved property. With one, a digit from the server replaces the
  // stored value.
  if (!connected_) return transport;
  VtBuffer info;
  if (server_operation([&] { return vt().session_info(kInfoTransport, info.get()); }) && !info.bytes().empty()) {
    const char c = info.bytes().front();
    if (c >= '0' && c <= '9') transport = c - '0';
  }
  return transport;
}

std::string ZeloaifCtrl::mark(int32_t key) {
  if (nls_map_) return nls_map_->mark_value(key);
  static constexpr char kFixed[] = {'\x80', kTextMark, kSubValueMark, kValueMark, kFieldMark, kItemMark};
  // Without an NLS map, key is a 1-based index into the six fixed marks, so it must be 1 to 6; for
  // example, 2 gives kTextMark.
  return std::string(1, kFixed[key - 1]);
}

au::ComPtr<au::IDispatch> ZeloaifCtrl::command() {
  // Created on first use while connected; without a connection the result is null and no error is
  // stored.
  if (!command_ && connected_) {
    command_ = ZelCommand::create(session(), exception_on_error() != 0);
    if (!command_) store(kNoMemory);
  }
  return au::ComPtr<au::IDispatch>(command_.get());
}

au::ComPtr<au::IDispatch> ZeloaifCtrl::transaction() {
  if (!transaction_ && connected_) {
    transaction_ = ZelTransaction::create(session(), exception_on_error() != 0);
    if (!transaction_) store(kNoMemory);
  }
  return au::ComPtr<au::IDispatch>(transaction_.get());
}

au::ComPtr<au::IDispatch> ZeloaifCtrl::nls_locale() {
  // The locale object only exists in a session where NLS is in force.
  if (!nls_locale_ && connected_ && nls_in_force()) {
    nls_locale_ = ZelNLSLocale::create(session(), exception_on_error() != 0);
    if (!nls_locale_) store(kNoMemory);
  }
  return au::ComPtr<au::IDispatch>(nls_locale_.get());
}

au::ComPtr<au::IDispatch> ZeloaifCtrl::open_file_object(std::string name, bool dictionary, bool dictionary_object) {
  int32_t handle = 0;
  if (!server_operation(
          [&](int32_t* type) { return vt().open(&handle, dictionary ? 1 : 0, length_of(name), name.data(), type); })) {
    return {};
  }
  // The new object gets the open's status and the control's lock, blocking and release defaults.
  FileSetup s{session(),    exception_on_error() != 0, handle,         std::move(name), dictionary, block().status,
              default_lock, default_blocking,          default_release};
  au::ComPtr<au::IDispatch> out;
  // dictionary_object selects the dictionary class; dictionary selects which part of the file the
  // server opens.
  if (dictionary_object) {
    out = au::ComPtr<au::IDispatch>(ZelDictionary::create(s).get());
  } else {
    out = au::ComPtr<au::IDispatch>(ZelFile::create(s).get());
  }
  if (!out) {
    // The handle would be lost with nobody to close it.
    vt().close(handle);
    store(kNoMemory);
  }
  return out;
}

au::ComPtr<au::IDispatch> ZeloaifCtrl::open_file(std::string_view text) {
  ParsedFileName p = parse_file_name(text);
  return open_file_object(std::move(p.name), p.dictionary, false);
}

au::ComPtr<au::IDispatch> ZeloaifCtrl::open_dictionary(const au::Variant& arg) {
  const au::Variant& v = arg.value();
  if (v.type() == au::VT_BSTR) {
    ParsedFileName p = parse_file_name(bytes_of(v.text()));
    // A name that is itself "DICT X" asks for the dictionary of a dictionary, which is DICT.DICT.
    if (p.dictionary) return open_file_object(std::string(kDictOfDicts), false, true);
    return open_file_object(std::move(p.name), true, true);
  }
  if (v.type() != au::VT_DISPATCH || v.dispatch() == nullptr) return {};
  au::ComPtr<au::IDispatch> obj(v.dispatch());
  au::ComPtr<IZelDictionaryInternal> dict;
  // A dictionary object passed in means the same, so DICT.DICT is opened.
  if (au::succeeded(obj.query(&dict))) return open_file_object(std::string(kDictOfDicts), false, true);
  au::ComPtr<IZelFileInternal> file;
  // Arguments that are neither text nor a file or dictionary object give null without storing an
  // error.
  if (au::failed(obj.query(&file))) return {};
  int32_t is_dict = 0;
  std::u16string name;
  if (au::failed(file->get_IsDict(&is_dict)) || au::failed(file->GetNameOfFile(&name))) return {};
  if (is_dict != 0) return open_file_object(std::string(kDictOfDicts), false, true);
  return open_file_object(bytes_of(name), true, true);
}

au::ComPtr<au::IDispatch> ZeloaifCtrl::open_sequential(std::string file, std::string id, bool create) {
  int32_t handle = 0;
  if (!server_operation([&](int32_t* code) {
        // create is passed as -1 for true and 0 for false.
        return vt().open_seq(&handle, length_of(file), file.data(), length_of(id), id.data(), create ? -1 : 0, code);
      })) {
    return {};
  }
  auto f =
      ZelSeqFile::create(session(), exception_on_error() != 0, handle, std::move(file), std::move(id), block().status);
  if (!f) {
    vt().close_seq(handle);
    store(kNoMemory);
  }
  return au::ComPtr<au::IDispatch>(f.get());
}

au::ComPtr<au::IDispatch> ZeloaifCtrl::select_list(int32_t list) {
  // With an operation pending, nothing is created and nothing is stored, so the pending state is
  // left intact.
  if (block().pending) return {};
  if (!connected_) {
    store(kNotConnected);
    return {};
  }
  auto l = ZelSelectList::create(session(), exception_on_error() != 0, list);
  store(l ? 0 : kNoMemory);
  return au::ComPtr<au::IDispatch>(l.get());
}

au::ComPtr<au::IDispatch> ZeloaifCtrl::subroutine(std::string name, int32_t count) {
  // A negative count is rejected before any object is made; no connection is checked here.
  if (count < 0) {
    store(kBadArgument);
    return {};
  }
  auto r = ZelRPC::create(session(), exception_on_error() != 0, std::move(name), count);
  store(r ? 0 : kNoMemory);
  return au::ComPtr<au::IDispatch>(r.get());
}

au::ComPtr<au::IDispatch> ZeloaifCtrl::dynamic_array() {
  if (block().pending) return {};
  auto a = ZelDynArray::create(session(), exception_on_error() != 0);
  store(a ? 0 : kNoMemory);
  return au::ComPtr<au::IDispatch>(a.get());
}

std::string ZeloaifCtrl::get_at_variable(int32_t id) {
  VtBuffer value;
  if (!server_operation([&] { return vt().get_value(id, value.get()); })) return {};
  return std::string(value.bytes());
}

void ZeloaifCtrl::set_at_variable(int32_t id, std::string value) {
  server_operation([&] { return vt().set_value(id, length_of(value), value.data()); });
}

std::string ZeloaifCtrl::conversion(bool input, std::string value, std::string code) {
  VtBuffer result;
  // input chooses iconv and otherwise oconv; both take the code and value with explicit lengths,
  // so embedded marks survive.
  auto fn = input ? vt().iconv : vt().oconv;
  if (!server_operation([&](int32_t* status) {
        return fn(length_of(code), code.data(), length_of(value), value.data(), result.get(), status);
      })) {
    return {};
  }
  return std::string(result.bytes());
}

void ZeloaifCtrl::task_lock(bool set, int32_t number) {
  // set chooses lock, otherwise unlock, on the same task lock number.
  server_operation([&] { return set ? vt().lock(number) : vt().unlock(number); });
}

}  // namespace tavrin
