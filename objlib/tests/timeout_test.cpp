// A stalled server through the object library: the timed-out call reports the RPC library's
// status, the objects close as after any connection loss, and no later call returns another
// call's data.
#include <string>

#include "objlib/tests/server_support.h"
#include "platform/codepage/codepage.h"

namespace tavrin_test {
namespace {

namespace cp = platform::codepage;
using au::Auto;
using devserver::testing::DevServer;

int32_t error(const Auto& o) { return o.get(u"Error").value.i4(); }

class StalledServer : public TavrinRegistered {};

TEST_F(StalledServer, ATimedOutReadClosesTheObjectsAndHandsOutNoOtherRecord) {
  DevServer server;
  ASSERT_TRUE(server.running()) << server.why();
  Auto s = session_on(server);
  ASSERT_TRUE(s.call(u"Connect").value.boolean()) << error(s);
  Auto f = returned(s.call(u"OpenFile", u"CUSTOMERS"));
  ASSERT_TRUE(f);
  for (const char16_t* id : {u"DEAD1", u"DEAD2"}) {
    f.put(u"RecordId", id);
    f.put(u"Record", std::u16string(u"data of ") + id);
    ASSERT_TRUE(f.call(u"Write"));
    ASSERT_EQ(error(f), 0);
  }
  ASSERT_TRUE(s.put(u"Timeout", 2));

  f.put(u"RecordId", u"DEAD1");  // (a new id may release the old one's lock: before the stall)
  server.freeze();
  ASSERT_TRUE(f.call(u"Read"));
  EXPECT_EQ(error(f), 81015);  // OVRPC_TIMEOUT, a connection loss to the object library
  server.thaw();

  EXPECT_FALSE(f.call(u"IsOpen").value.boolean());
  f.put(u"RecordId", u"DEAD2");
  ASSERT_TRUE(f.call(u"Read"));
  EXPECT_EQ(error(f), 30095) << "a closed file makes no server call";
  EXPECT_NE(cp::to_bytes(f.get(u"Record").value.text()), "data of DEAD1");
  ASSERT_TRUE(s.call(u"GetAtVariable", 1));
  EXPECT_FALSE(s.call(u"IsActive").value.boolean()) << "the session noticed and disconnected";
  f = Auto();
  s = Auto();
}

}  // namespace
}  // namespace tavrin_test
