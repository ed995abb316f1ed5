/*
 * Shared plumbing behind the VT functions: binds zelrpc32 by ordinal once, checks the current
 * session and file handles, builds Request argument lists, runs the call, and reads Reply values.
 * A VT function checks its session, builds a Request, and calls call(), which returns the status
 * in the reply's first value. Later values, from position 2 on, are read with integer, copy_to or
 * replace. Result buffers come from the zelrpc allocator, the same one VTMalloc and VTFree use.
 */
#include <cstdlib>
#include <cstring>

#include "internal.h"
#include "platform/ordinals/ordinals.h"
#include "testing.h"
#include "zelrpc/alloc.h"

namespace ovclnt {

const Rpc& rpc() {
  // The lambda runs once, on first use, and the bound table is kept for the life of the process.
  static const Rpc bound = [] {
    Rpc r;
    platform::ordinals::Binder("zelrpc32", zelrpc32_ordinals, zelrpc32_ordinal_count)(3, r.call)(4, r.close)(
        5, r.connect)(6, r.init)(8, r.read_packet)(14, r.get_transport)
        .require();
    return r;
  }();
  return bound;
}

Slot* check_session(int& status) {
  Sessions& t = sessions();
  // A session is usable only when current lies in 1..size and its slot has state 1.
  if (t.current < 1 || t.current > t.size() || t.slots[size_t(t.current)].state != 1) {
    status = VT_NO_SESSION;
    return nullptr;
  }
  Slot& s = t.slots[size_t(t.current)];
  if (s.command_in_progress) {
    status = VT_COMMAND_IN_PROGRESS;
    return nullptr;
  }
  status = 0;
  return &s;
}

int check_handle(int32_t handle, int32_t& server_handle) {
  uint32_t u = static_cast<uint32_t>(handle);
  // The top 16 bits must equal the current session, and the low 16 bits are read as a signed
  // 16-bit number. With current 2, 0x00020005 gives server handle 5.
  if (int32_t(u >> 16) != sessions().current) return VT_WRONG_SESSION;
  server_handle = static_cast<int16_t>(u & 0xFFFF);
  return 0;
}

int make_handle(int32_t server, int32_t* handle) {
  // The limit of 32767 keeps the server number positive as a signed 16-bit value, which
  // check_handle relies on.
  if (server < 0 || server > 32767) return OVRPC_BAD_ARGS;
  put(handle, int32_t(uint32_t(sessions().current) << 16 | uint32_t(server)));
  return 0;
}

int set_buffer(VTBuffer* b, const char* p, int32_t n) {
  if (b == nullptr) return 0;
  b->length = 0;
  b->data = nullptr;
  // The buffer is cleared before allocating, so a failed or empty copy leaves length 0.
  if (n <= 0) return 0;
  char* block = static_cast<char*>(zelrpc::allocator().malloc(size_t(n)));
  if (block == nullptr) return VT_NO_MEMORY;
  std::memcpy(block, p, size_t(n));
  b->data = block;
  b->length = n;
  return 0;
}

void free_buffer(VTBuffer& b) {
  // Freed only when length is nonzero, since data means nothing at length 0.
  if (b.length != 0) zelrpc::allocator().free(b.data);
  b.length = 0;
  b.data = nullptr;
}

int replace_buffer(VTBuffer* b, const char* p, int32_t n) {
  if (b == nullptr) return 0;
  free_buffer(*b);
  return set_buffer(b, p, n);
}

Request& Request::integer(int32_t v) {
  ovrpc_arg a{};
  a.type = OVRPC_INTEGER;
  a.length = 1;
  a.value.i = v;
  args_.push_back(a);
  return *this;
}

Request& Request::binary(int32_t n, const char* p) {
  ovrpc_arg a{};
  a.type = OVRPC_BINARY;
  // A negative length is sent as 0.
  if (n < 0) n = 0;
  a.length = n;
  a.value.b.count = n;
  // An empty value needs no bytes, but a pointer keeps the count out of the descriptor rule
  // for null binaries.
  static char none = 0;
  a.value.b.data = const_cast<char*>(n > 0 && p != nullptr ? p : &none);
  // A positive length with a null pointer is also sent as an empty value.
  if (n > 0 && p == nullptr) a.value.b.count = a.length = 0;
  args_.push_back(a);
  return *this;
}

Request& Request::text(const char* z) {
  ovrpc_arg a{};
  a.type = OVRPC_STRING;
  a.length = z != nullptr ? int32_t(std::strlen(z)) : 0;
  a.value.s = const_cast<char*>(z);
  args_.push_back(a);
  return *this;
}

int32_t Reply::integer(int n) const {
  // Positions start at 1; one out of range, or a value that is not an integer, reads as 0.
  if (n < 1 || n > count) return 0;
  const ovrpc_arg& a = r_[size_t(n - 1)];
  return a.type == OVRPC_INTEGER ? a.value.i : 0;
}

const char* Reply::bytes(int n, int32_t& length) const {
  length = 0;
  if (n < 1 || n > count) return nullptr;
  const ovrpc_arg& a = r_[size_t(n - 1)];
  switch (a.type) {
    case OVRPC_STRING: length = a.length; return a.value.s;
    case OVRPC_BINARY: length = a.value.b.count; return a.value.b.data;
    default: return nullptr;
  }
}

int Reply::copy_to(int n, VTBuffer* b) const {
  int32_t len = 0;
  const char* p = bytes(n, len);
  return set_buffer(b, p, len);
}

int Reply::replace(int n, VTBuffer* b) const {
  int32_t len = 0;
  const char* p = bytes(n, len);
  return replace_buffer(b, p, len);
}

int Reply::status() const {
  // The status is the first value; if it is missing or not an integer, the result is
  // OVRPC_BAD_ARGS.
  if (count < 1 || r_[0].type != OVRPC_INTEGER) return OVRPC_BAD_ARGS;
  return r_[0].value.i;
}

int call(Slot& s, Request& req, Reply& reply) {
  // count goes in as the room available and comes back as the number received; on failure it is
  // set to 0, which callers use to tell that the remote call itself failed.
  reply.count = reply.capacity();
  int st = rpc().call(s.connection, nullptr, req.count(), req.data(), &reply.count, reply.data(), s.wait_ptr());
  if (st != 0) {
    reply.count = 0;
    return st;
  }
  return reply.status();
}

int32_t buffer_result(Slot& s, Request& req, VTBuffer* out) {
  Reply r(2);
  int st = call(s, req, r);
  return st == 0 ? r.copy_to(2, out) : st;
}

int32_t replace_result(Slot& s, Request& req, VTBuffer* in_out) {
  Reply r(2);
  int st = call(s, req, r);
  return st == 0 ? r.replace(2, in_out) : st;
}

int32_t integer_result(Slot& s, Request& req, int32_t* out) {
  Reply r(2);
  int st = call(s, req, r);
  if (st == 0) put(out, r.integer(2));
  return st;
}

}  // namespace ovclnt

using namespace ovclnt;

extern "C" {

// A size of 0 or less still allocates one byte, so a block is returned.
void* VTMalloc(int32_t size) { return zelrpc::allocator().malloc(size > 0 ? size_t(size) : 1); }
void* VTCalloc(int32_t count) { return zelrpc::allocator().calloc(count > 0 ? size_t(count) : 1, 1); }
void VTFree(void* block) { zelrpc::allocator().free(block); }

void ovclnt32_testing_set_allocator(const zelrpc::Allocator* a) { zelrpc::set_allocator(a); }

}  // extern "C"
