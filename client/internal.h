// The session table, the RPC binding and the common shape of a remote call.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "ovclnt32.h"
#include "zelrpc/procedures.h"
#include "zelrpc/statuses.h"
#include "zelrpc/transform.h"
#include "zelrpc32.h"

namespace ovclnt {

namespace proc = zelrpc::proc;

// The public header's names for what the protocol fixes must agree with it.
static_assert(VT_COMMAND_DONE == zelrpc::kCommandDone && VT_MORE_OUTPUT == zelrpc::kMoreOutput &&
              VT_LIST_EXHAUSTED == zelrpc::kListExhausted && VT_TEXT_RESULT == zelrpc::kTextResult &&
              VT_AWAITING_INPUT == zelrpc::kAwaitingInput && VT_UNKNOWN_MAP == zelrpc::kUnknownMap);
static_assert(VT_DEFAULT_PASSWORD_KEY == zelrpc::kDefaultPasswordKey);

// The six zelrpc32 functions this library uses, bound through its ordinal table.
struct Rpc {
  decltype(&ovrpc_call) call = nullptr;                    // 3
  decltype(&ovrpc_close) close = nullptr;                  // 4
  decltype(&ovrpc_connect) connect = nullptr;              // 5
  decltype(&ovrpc_init) init = nullptr;                    // 6
  decltype(&ovrpc_read_packet) read_packet = nullptr;      // 8
  decltype(&ovrpc_get_transport) get_transport = nullptr;  // 14
};
const Rpc& rpc();

enum Mark { kSqlNull, kTextMark, kSubvalueMark, kValueMark, kFieldMark, kItemMark, kMarkCount };

struct Slot {
  int32_t next_free = 0;
  int32_t state = 0;
  int32_t transport = 0;
  std::optional<ovrpc_wait> wait;  // none: every wait of the session is unlimited
  int32_t host_type = 0;
  int32_t nls_enabled = 0;
  VTBuffer server_info{};
  VTBuffer host{};
  int32_t command_in_progress = 0;
  int32_t connection = 0;
  int32_t column1 = 0, column2 = 0;
  VTBuffer marks[kMarkCount] = {};

  ovrpc_wait* wait_ptr() { return wait ? &*wait : nullptr; }
};

struct Sessions {
  std::vector<Slot> slots;  // slot 0 never holds a session
  int32_t first_free = 0;
  int32_t current = 0;
  Sessions();
  int32_t size() const { return int32_t(slots.size()) - 1; }
  int32_t take();  // 0 when the table cannot grow
  void give_back(int32_t n);
};
Sessions& sessions();

// The current session when it is open and idle; else nullptr with 39120 or 30114.
Slot* check_session(int& status);
// Splits a file or sequential-file handle of the current session; 30095 for another session's.
int check_handle(int32_t handle, int32_t& server_handle);

// Buffer helpers. set_buffer makes a new block holding exactly the n bytes (no block for 0);
// replace_buffer first releases the caller's old block. Both return 0 or 14012.
int set_buffer(VTBuffer* b, const char* p, int32_t n);
int replace_buffer(VTBuffer* b, const char* p, int32_t n);
void free_buffer(VTBuffer& b);
inline void put(int32_t* p, int32_t v) {
  if (p != nullptr) *p = v;
}

// Records kept inline up to a size that covers every call but subroutine calls, so that an
// ordinary call allocates nothing for its argument lists.
class ArgList {
 public:
  explicit ArgList(size_t reserve = 0) {
    if (reserve > kInline) heap_.reserve(reserve);
  }
  ArgList(const ArgList&) = delete;
  ArgList& operator=(const ArgList&) = delete;
  void push_back(const ovrpc_arg& a) {
    if (size_ < kInline && heap_.empty()) {
      inline_[size_++] = a;
      return;
    }
    if (heap_.empty()) heap_.assign(inline_.begin(), inline_.begin() + long(size_));
    heap_.push_back(a);
    ++size_;
  }
  void resize(size_t n) {
    if (n > kInline) heap_.resize(n);
    size_ = n;
  }
  size_t size() const { return size_; }
  ovrpc_arg* data() { return heap_.empty() ? inline_.data() : heap_.data(); }
  const ovrpc_arg& operator[](size_t i) const { return heap_.empty() ? inline_[i] : heap_[i]; }

 private:
  static constexpr size_t kInline = 10;
  std::array<ovrpc_arg, kInline> inline_;  // only the first size_ are ever read
  std::vector<ovrpc_arg> heap_;
  size_t size_ = 0;
};

// Request arguments after the procedure code.
class Request {
 public:
  explicit Request(int32_t code) { integer(code); }
  Request& integer(int32_t v);
  Request& binary(int32_t n, const char* p);
  Request& text(const char* zero_terminated);
  int32_t count() const { return int32_t(args_.size()); }
  ovrpc_arg* data() { return args_.data(); }

 private:
  ArgList args_;
};

// One reply; arguments are numbered from 1 as the call table numbers them.
class Reply {
 public:
  explicit Reply(int32_t capacity) { r_.resize(size_t(capacity > 0 ? capacity : 0)); }
  ovrpc_arg* data() { return r_.data(); }
  int32_t capacity() const { return int32_t(r_.size()); }
  int32_t count = 0;
  int32_t integer(int n) const;                     // 0 when absent or not an integer
  const char* bytes(int n, int32_t& length) const;  // empty when absent or not text/binary
  int copy_to(int n, VTBuffer* b) const;
  int replace(int n, VTBuffer* b) const;
  int status() const;  // argument 1; a reply without an integer there is malformed (81008)

 private:
  ArgList r_;
};

// Sends the request on the session's connection and reads the reply. Returns the failure of
// the call, or else the reply's status.
int call(Slot& s, Request& req, Reply& reply);

// Calls whose one result is reply argument 2, taken on status 0: into a new block, into the
// caller's in-place block, or into an integer.
int32_t buffer_result(Slot& s, Request& req, VTBuffer* out);
int32_t replace_result(Slot& s, Request& req, VTBuffer* in_out);
int32_t integer_result(Slot& s, Request& req, int32_t* out);

// The handle of a file or sequential file the server numbered `server` in the current session.
// A number that does not fit the handle's 16 bits would name another file: 81008.
int make_handle(int32_t server, int32_t* handle);

// The local wait record of calls made before a session has its own.
inline ovrpc_wait default_wait() { return {0, 0}; }

}  // namespace ovclnt

// Every function that works on the current session starts with these checks.
#define SESSION(s)                  \
  int status_ = 0;                  \
  Slot* s = check_session(status_); \
  if ((s) == nullptr) return status_

#define HANDLE(handle, h) \
  int32_t h = 0;          \
  if (int e_ = check_handle((handle), h); e_ != 0) return e_

namespace ovclnt {

// Calls whose reply is the status alone: [code, values...] and [code, h, values...].
template <class... Ints>
int32_t status_call(int32_t code, Ints... values) {
  SESSION(s);
  Request q(code);
  (q.integer(values), ...);
  Reply r(1);
  return call(*s, q, r);
}

template <class... Ints>
int32_t handle_status_call(int32_t code, int32_t handle, Ints... values) {
  SESSION(s);
  HANDLE(handle, h);
  Request q(code);
  q.integer(h);
  (q.integer(values), ...);
  Reply r(1);
  return call(*s, q, r);
}

}  // namespace ovclnt
