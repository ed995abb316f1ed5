// ZeloaifCtrl: the session, the library's entry point. A client sets the connection
// properties, calls Connect, and from then on obtains every other object through it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "objlib/command/zel_command.h"
#include "objlib/errors/errors.h"
#include "objlib/ids.h"
#include "objlib/nls/zel_nls.h"
#include "objlib/subroutine/zel_rpc.h"
#include "platform/automation/persist.h"

namespace tavrin {

// The name a client gives OpenFile: leading blanks skipped, a leading "DICT " (any case) sets
// the dictionary flag, and a second one after it is dropped too.
struct ParsedFileName {
  std::string name;
  bool dictionary = false;
};
ParsedFileName parse_file_name(std::string_view text);

// The host specification a login uses: ":TCP" for transport 1 or ":LAN" for 2, unless the
// host already holds a colon.
std::string login_host(std::string_view host, int32_t transport);

class ZeloaifCtrl final : public au::DispatchObject<ZeloaifCtrl, au::IPropertyNotifySource, au::IPersistProperties>,
                          public ErrorReporter {
 public:
  static const au::InterfaceInfo& interface_info();
  static const ErrorClass& errors();

  ZeloaifCtrl();

  // Stored connection properties (bytes, as the ANSI code page gives them).
  std::string host_name, account_path, user_name, password, connection_string;
  int32_t transport = 0;
  int32_t database_type = 0;
  int32_t timeout = 0;
  int32_t show_connect_dialog = 1;
  int32_t default_lock = 0;
  int32_t default_blocking = 2;
  int32_t default_release = 12;
  // The control's extent in a container, in hundredths of a millimetre (32 pixels at 96 dpi).
  int32_t extent_cx = 847;
  int32_t extent_cy = 847;

  bool connected() const { return connected_; }
  int32_t identifier() const { return connected_ ? session() : -1; }

  au::HRESULT connect(bool* result);
  au::HRESULT disconnect();

  au::HRESULT set_timeout(int32_t seconds);
  int32_t host_type();
  int32_t current_transport();
  // A mark by key (1 SQL null .. 6 item mark): the NLS map's answer when there is a map.
  std::string mark(int32_t key);

  au::ComPtr<au::IDispatch> command();
  au::ComPtr<au::IDispatch> transaction();
  au::ComPtr<au::IDispatch> nls_map() const { return au::ComPtr<au::IDispatch>(nls_map_.get()); }
  au::ComPtr<au::IDispatch> nls_locale();

  au::ComPtr<au::IDispatch> open_file(std::string_view text);
  au::ComPtr<au::IDispatch> open_dictionary(const au::Variant& file);
  au::ComPtr<au::IDispatch> open_sequential(std::string file, std::string id, bool create);
  au::ComPtr<au::IDispatch> select_list(int32_t list);
  au::ComPtr<au::IDispatch> subroutine(std::string name, int32_t count);
  au::ComPtr<au::IDispatch> dynamic_array();

  std::string get_at_variable(int32_t id);
  void set_at_variable(int32_t id, std::string value);
  std::string conversion(bool input, std::string value, std::string code);
  void task_lock(bool set, int32_t number);

  // A saved property changed: the control needs saving and its container hears of it.
  void changed(au::DispId id);
  bool needs_saving() const { return dirty_; }

  au::HRESULT Advise(au::IPropertyNotifySink* sink, uint32_t* cookie) override {
    return notifier_.advise(sink, cookie);
  }
  au::HRESULT Unadvise(uint32_t cookie) override { return notifier_.unadvise(cookie); }

  // The saved properties (session_persist.cpp): saved without the password, loaded through
  // the same setters a client calls.
  au::HRESULT InitNew() override;
  au::HRESULT IsDirty() override { return dirty_ ? au::S_OK : au::S_FALSE; }
  au::HRESULT Save(std::vector<uint8_t>* out, bool clear_dirty) override;
  au::HRESULT Load(const uint8_t* data, size_t size) override;

 protected:
  void connection_lost(int32_t code) override;

 private:
  ~ZeloaifCtrl() override;

  // The protocol for the session's own operations: nothing with an error pending, 39120
  // without a call while not connected.
  template <class Call>
  bool server_operation(Call&& call) {
    if (block().pending) return false;
    if (!connected_) {
      store(kNotConnected);
      return false;
    }
    return operation(std::forward<Call>(call));
  }
  void login();
  // VTQuit on the call-level session and the release of the child objects.
  void drop_connection();
  void release_children();
  bool nls_in_force();
  // A dictionary object on `name` (dictionary flag 1: the dictionary of that file).
  au::ComPtr<au::IDispatch> open_file_object(std::string name, bool dictionary, bool dictionary_object);

  bool connected_ = false;
  bool dirty_ = false;
  std::optional<CommandState> pending_login_;
  au::ComPtr<ZelCommand> command_;
  au::ComPtr<ZelTransaction> transaction_;
  au::ComPtr<ZelNLSMap> nls_map_;
  au::ComPtr<ZelNLSLocale> nls_locale_;
  au::PropertyNotifier notifier_;
};

}  // namespace tavrin
