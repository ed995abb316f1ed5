// One connection of the Ganth Quen request front: its login, its engine session and the handles
// it gave out (files, indexes, select lists, rule modules). Each QuenRequest text becomes one
// QuenReply text, through one handler per verb of the protocol's table (quen/protocol);
// nothing a client sends can end the server.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "devserver/engine/session.h"
#include "devserver/shell/quen_tcl.h"
#include "quen/protocol/quen_protocol.h"

namespace devserver::quenfront {

inline constexpr size_t kListBlock = 64;  // ids per "n" block
// Each list holds a copy of its ids until it is closed; a client that never closes them would
// otherwise grow the server without end. A program works with a handful at once.
inline constexpr int kDefaultMaxSelectLists = 64;

struct FrontContext {
  engine::Engine& engine;
  std::string root;
  size_t max_select_lists = kDefaultMaxSelectLists;
};

class QuenSession {
 public:
  explicit QuenSession(FrontContext& ctx) : ctx_(ctx) {}
  ~QuenSession();

  // The opening frame: the user, password and account. The reply text: status 0 and the
  // account name, or kLoginRefused with a reason that does not say which part was wrong.
  std::string login(std::string_view frame);
  bool logged_in() const { return session_ != nullptr; }
  // True once the connection is to end after the reply: the last allowed login failed, or no
  // session place was free.
  bool login_over() const { return login_over_; }
  // Asked at a login that would succeed: false when no session place is free.
  void set_admit(std::function<bool()> f) { admit_ = std::move(f); }
  // Where the connection comes from, for the log.
  void set_peer(std::string peer) { peer_ = std::move(peer); }
  // One request, one reply.
  std::string handle(std::string_view request);
  // Asked while a request sleeps: true when the client or the server is going away.
  void set_hung_up(std::function<bool()> f) { hung_up_ = std::move(f); }

 private:
  struct Index {
    std::string file;
    std::string field;
  };
  struct List {
    std::deque<std::string> ids;
  };

  using Args = std::vector<std::string_view>;
  using Handler = std::string (QuenSession::*)(const Args&);
  struct Served {
    quen::Verb verb;
    Handler fn;
  };
  // The handlers, one row per verb.
  static const Served kServed[];
  static Handler handler_for(char verb);

  // Files and items.
  std::string open_file(const Args& a);
  std::string close_file(const Args& a);
  std::string read(const Args& a) { return read_item(a, false); }
  std::string read_locked(const Args& a) { return read_item(a, true); }
  std::string read_item(const Args& a, bool lock);
  std::string write(const Args& a) { return write_item(a, 0); }
  std::string write_keep_lock(const Args& a) { return write_item(a, 5); }
  std::string write_item(const Args& a, int32_t mode);
  std::string write_attribute(const Args& a) { return write_attribute_of(a, 0); }
  std::string write_attribute_keep_lock(const Args& a) { return write_attribute_of(a, 5); }
  std::string write_attribute_of(const Args& a, int32_t mode);
  std::string delete_item(const Args& a);
  std::string clear_file(const Args& a);
  std::string lock_file(const Args& a);
  std::string unlock_file(const Args& a);
  std::string release_item(const Args& a);
  std::string release_all(const Args& a);
  // Indexes.
  std::string open_index(const Args& a);
  std::string index_key(const Args& a);
  // Select lists.
  std::string open_list(const Args& a);
  List* list_of(std::string_view handle);
  std::string next_block(const Args& a);
  std::string next_id(const Args& a);
  std::string close_list(const Args& a);
  // TCL, rule modules, conversions, system values.
  std::string execute(const Args& a);
  std::string load_rule(const Args& a);
  std::string call_rule(const Args& a);
  std::string output_conversion(const Args& a) { return conversion(a, true); }
  std::string input_conversion(const Args& a) { return conversion(a, false); }
  std::string conversion(const Args& a, bool output);
  std::string system_value(const Args& a);

  FrontContext& ctx_;
  std::unique_ptr<engine::Session> session_;
  std::unique_ptr<engine::QuenTcl> tcl_;
  std::map<int32_t, Index> indexes_;
  std::map<int32_t, List> lists_;
  std::map<int32_t, size_t> rules_;  // handle -> entry of the rule table
  int32_t next_index_ = 1, next_list_ = 1, next_rule_ = 1;
  int failed_logins_ = 0;
  bool login_over_ = false;
  std::string peer_ = "tcp";
  std::function<bool()> hung_up_;
  std::function<bool()> admit_;
};

}  // namespace devserver::quenfront
