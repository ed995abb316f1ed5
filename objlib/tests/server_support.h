// Sessions of the object library on a test's devserver.
#pragma once

#include "devserver/testing/devserver_fixture.h"
#include "objlib/tests/support.h"

namespace tavrin_test {

// A session control with the connection properties of `server` set (not yet connected).
inline au::Auto session_on(const devserver::testing::DevServer& server, const char16_t* account = u"DEMO.ORVANE",
                           int32_t type = 1) {
  au::Auto ses;
  EXPECT_EQ(au::Auto::create("Tavrin.ZeloaifCtrl", &ses), au::S_OK);
  ses.put(u"ShowConnectDialog", 0);
  ses.put(u"HostName", au::from_utf8(server.host_spec()));
  ses.put(u"UserName", au::from_utf8(server.user()));
  ses.put(u"Password", au::from_utf8(server.password()));
  ses.put(u"AccountPath", account);
  ses.put(u"DataBaseType", type);
  return ses;
}

}  // namespace tavrin_test
