// zelrpc32 when memory runs out: every allocation failure becomes OVRPC_NO_MEMORY (81009), and
// the library works again once memory is there. A program of its own, since it must see the
// library before anything has started it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "limited_allocator.h"
#include "rpc/testing.h"
#include "scripted_peer.h"
#include "zelrpc32.h"

using namespace rpctest;

namespace {

struct Limit {
  explicit Limit(size_t n) {
    g_allocation_limit = n;
    zelrpc32_testing_set_allocator(&kLimitedAllocator);
  }
  ~Limit() { zelrpc32_testing_set_allocator(nullptr); }
};

TEST(OutOfMemory, EveryAllocationFailureIsNoMemoryAndPasses) {
  {
    Limit none(0);
    EXPECT_EQ(ovrpc_init(), OVRPC_NO_MEMORY);
  }
  ASSERT_EQ(ovrpc_init(), 0);

  std::string big(100000, 'x');
  ScriptedPeer peer(OVRPC_TCP, {{reply(OVRPC_TCP, {Value::Str("ok")})},
                                {reply(OVRPC_TCP, {Value::Int(0), Value::Bin(big)})},
                                {reply(OVRPC_TCP, {Value::Int(7)})}});
  ovrpc_wait w{5, 0};
  int32_t status = 0;
  int32_t conn = ovrpc_connect(peer.host_spec().c_str(), "defcs", &w, &status);
  ASSERT_NE(conn, 0) << status;

  ovrpc_arg r[4];
  int32_t n = 4;
  {
    // A request that needs a bigger send buffer than memory allows is not sent at all.
    Limit small(64 * 1024);
    std::vector<Value> request{Value::Bin(big)};
    auto args = to_args(request);
    EXPECT_EQ(ovrpc_call(conn, nullptr, 1, args.data(), &n, r, &w), OVRPC_NO_MEMORY);
    // A reply that needs a bigger receive buffer.
    std::vector<Value> small_request{Value::Int(1)};
    auto one = to_args(small_request);
    n = 4;
    EXPECT_EQ(ovrpc_call(conn, nullptr, 1, one.data(), &n, r, &w), OVRPC_NO_MEMORY);
  }
  ovrpc_close(conn);
}

}  // namespace
