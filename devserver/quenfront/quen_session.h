// One connection of the Ganth Quen request front: its login, its engine session and the handles
// it gave out (files, indexes, select lists, rule modules). Each QuenRequest text becomes one
// QuenReply text; nothing a client sends can end the server.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "devserver/engine/engine.h"
#include "devserver/engine/quen_tcl.h"

namespace devserver::quenfront {

inline constexpr size_t kListBlock = 64;  // ids per "n" block

struct FrontContext {
  engine::Engine& engine;
  std::string root;
};

class QuenSession {
 public:
  explicit QuenSession(FrontContext& ctx) : ctx_(ctx) {}
  ~QuenSession();

  // The opening frame: the user, password and account. The reply text: status 0 and the
  // account name, or kLoginRefused with a reason that does not say which part was wrong.
  std::string login(std::string_view frame);
  bool logged_in() const { return session_ != nullptr; }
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

  std::string verb_file(char verb, const std::vector<std::string_view>& a);
  std::string verb_key(const std::vector<std::string_view>& a);
  std::string verb_list(char verb, const std::vector<std::string_view>& a);
  std::string verb_tcl(const std::vector<std::string_view>& a);
  std::string verb_rule(char verb, const std::vector<std::string_view>& a);
  std::string verb_conv(char verb, const std::vector<std::string_view>& a);
  std::string verb_system(const std::vector<std::string_view>& a);

  FrontContext& ctx_;
  std::unique_ptr<engine::Session> session_;
  std::unique_ptr<engine::QuenTcl> tcl_;
  std::map<int32_t, Index> indexes_;
  std::map<int32_t, List> lists_;
  std::map<int32_t, size_t> rules_;  // handle -> entry of the rule table
  int32_t next_index_ = 1, next_list_ = 1, next_rule_ = 1;
  int failed_logins_ = 0;
  std::function<bool()> hung_up_;
};

}  // namespace devserver::quenfront
