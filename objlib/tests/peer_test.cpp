// The NLS locale object against a scripted peer: what it asks the server, request by request.
#include <vector>

#include "fake_server.h"
#include "objlib/nls/zel_nls.h"
#include "objlib/session/zeloaif_ctrl.h"
#include "objlib/tests/support.h"

namespace tavrin_test {
namespace {

using au::Auto;
using clienttest::FakeServer;
using clienttest::Request;
using clienttest::Value;

constexpr int kGetLocale = 73;

// The categories of the locale queries the peer received after the login.
std::vector<int32_t> locale_queries(FakeServer& server) {
  std::vector<int32_t> out;
  for (const Request& r : server.requests())
    if (r.code == kGetLocale && !r.login && !r.args.empty()) out.push_back(r.args[0].i);
  return out;
}

TEST(Peer, ServerNamesAsksOnlyForTheFieldsStillEmpty) {
  FakeServer server;
  // Category 3 has no name, category 4 is refused; the others answer.
  server.on(kGetLocale, [](const Request& r) {
    const int32_t category = r.args.empty() ? 0 : r.args[0].i;
    if (category == 4) return clienttest::reply({Value::Int(39137)});
    if (category == 3) return clienttest::reply({Value::Int(0), Value::Bin("")});
    return clienttest::reply({Value::Int(0), Value::Bin("L" + std::to_string(category))});
  });
  Auto s(au::ComPtr<au::IDispatch>::adopt(new tavrin::ZeloaifCtrl()));
  ASSERT_TRUE(s.put(u"ShowConnectDialog", 0));
  ASSERT_TRUE(s.put(u"HostName", au::from_utf8(server.host_spec())));
  ASSERT_TRUE(s.put(u"AccountPath", u"ACC"));
  ASSERT_TRUE(s.put(u"DataBaseType", 1));
  ASSERT_TRUE(s.call(u"Connect").value.boolean()) << s.get(u"Error").value.i4();
  Auto locale = returned(s.get(u"NLSLocale"));
  ASSERT_TRUE(locale);

  Auto names = returned(locale.get(u"ServerNames"));
  EXPECT_EQ(extract(names), bytes("L1 FE L2 FE FE FE"));
  // The refusal of category 4 stops the walk until it is acknowledged.
  EXPECT_EQ(locale_queries(server), (std::vector<int32_t>{1, 2, 3, 4}));
  EXPECT_EQ(locale.get(u"Error").value.i4(), 39137);

  EXPECT_EQ(returned(locale.get(u"ServerNames")).get(), names.get()) << "the same array";
  EXPECT_EQ(locale_queries(server), (std::vector<int32_t>{1, 2, 3, 4, 3, 4}));
  locale.get(u"Error");
  // A name set for a category is refreshed from the server and no longer asked for.
  ASSERT_TRUE(locale.call(u"SetName", u"X", 3));
  EXPECT_EQ(locale.get(u"Error").value.i4(), 0);
  EXPECT_EQ(locale_queries(server), (std::vector<int32_t>{1, 2, 3, 4, 3, 4, 3}));
  returned(locale.get(u"ServerNames"));
  EXPECT_EQ(locale_queries(server), (std::vector<int32_t>{1, 2, 3, 4, 3, 4, 3, 3, 4}));
  EXPECT_EQ(extract(returned(locale.get(u"ClientNames"))), bytes("FE FE X"));
  ASSERT_TRUE(s.call(u"Disconnect"));
}

}  // namespace
}  // namespace tavrin_test
