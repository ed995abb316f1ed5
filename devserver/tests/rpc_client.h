// A thin test client over zelrpc32: connect with a greeting, call by procedure code, and get
// the reply as copied values (the library's pointers die with the next packet).
#pragma once

#include <string>
#include <vector>

#include "client/include/ovclnt32.h"
#include "scripted_peer.h"
#include "zelrpc32.h"

namespace devtest {

using rpctest::Value;
inline Value I(int32_t v) { return Value::Int(v); }
inline Value B(std::string v) { return Value::Bin(std::move(v)); }

inline const std::string FM = "\xFE";
inline const std::string VM = "\xFD";

struct Result {
  int32_t rpc = 0;  // the call's own status (0: a reply came)
  std::vector<Value> args;
  int32_t status() const { return rpc != 0 ? rpc : (args.empty() ? -1 : args[0].i); }
  int32_t integer(size_t i) const { return i < args.size() ? args[i].i : -999999; }
  std::string bytes(size_t i) const { return i < args.size() ? args[i].s : std::string("<missing>"); }
};

inline std::vector<Value> copy_results(const ovrpc_arg* r, int32_t n) {
  std::vector<Value> out;
  for (int32_t i = 0; i < n; ++i) {
    Value v;
    v.type = r[i].type;
    if (r[i].type == OVRPC_INTEGER) {
      v.i = r[i].value.i;
    } else if (r[i].type == OVRPC_BINARY || r[i].type == OVRPC_NAME) {
      if (r[i].value.b.count > 0) v.s.assign(r[i].value.b.data, static_cast<size_t>(r[i].value.b.count));
    } else if (r[i].type == OVRPC_STRING) {
      if (r[i].length > 0 && r[i].value.s != nullptr) v.s.assign(r[i].value.s, static_cast<size_t>(r[i].length));
    }
    out.push_back(std::move(v));
  }
  return out;
}

class Client {
 public:
  Client() { ovrpc_init(); }
  ~Client() { close(); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // 0 or the connect status.
  int32_t connect(const std::string& host, const std::string& service) {
    int32_t status = 0;
    conn_ = ovrpc_connect(host.c_str(), service.c_str(), &wait_, &status);
    return conn_ > 0 ? 0 : status;
  }
  // Greets and logs in; returns the login status (the reply's first argument).
  int32_t login(const std::string& host, const std::string& service, const std::string& user,
                const std::string& password, const std::string& account) {
    if (int32_t st = connect(host, service); st != 0) return st;
    last_login = call({I(4), I(6), B(user), B(transform(password)), B(account)});
    return last_login.status();
  }
  static std::string transform(std::string pw) {
    for (char& c : pw) c = static_cast<char>(static_cast<uint8_t>(c) ^ VT_DEFAULT_PASSWORD_KEY);
    return pw;
  }

  Result call(std::vector<Value> request) {
    auto args = rpctest::to_args(request);
    ovrpc_arg results[16] = {};
    int32_t count = 16;
    Result r;
    r.rpc = ovrpc_call(conn_, nullptr, static_cast<int32_t>(args.size()), args.data(), &count, results, &wait_);
    if (r.rpc == 0) r.args = copy_results(results, count);
    return r;
  }
  // Sends a request without reading its reply (for a call that is expected to wait).
  int32_t send(std::vector<Value> request) {
    auto args = rpctest::to_args(request);
    return ovrpc_send_packet(conn_, 0, static_cast<int32_t>(args.size()), args.data(), nullptr, &wait_);
  }
  Result read_packet() {
    ovrpc_arg results[16] = {};
    int32_t count = 16;
    Result r;
    r.rpc = ovrpc_read_packet(conn_, &count, results, &wait_);
    if (r.rpc == 0) r.args = copy_results(results, count);
    return r;
  }
  void close() {
    if (conn_ > 0) ovrpc_close(conn_);
    conn_ = 0;
  }
  int32_t conn() const { return conn_; }

  // Conveniences over the call table.
  int32_t open(const std::string& file, int32_t dict = 0) {
    Result r = call({I(34), I(dict), B(file)});
    return r.status() == 0 ? r.integer(2) : -r.status();
  }
  int32_t user_number() { return std::stoi(call({I(25), I(4)}).bytes(1)); }

  Result last_login;

 private:
  int32_t conn_ = 0;
  ovrpc_wait wait_{120, 0};
};

}  // namespace devtest
