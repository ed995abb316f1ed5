// A devserver on a fresh demo root and a registry store with libtavrin.so registered (by the
// regsvr tool, as an installation does), shared by a test suite; and an object-library session
// for preparing accounts behind the editor's back.
#pragma once

#include "connections/tests/test_support.h"
#include "devserver/testing/devserver_fixture.h"
#include "editor/core/general.h"
#include "platform/automation/automation.h"
#include "platform/codepage/codepage.h"
#include "platform/testing/run_tool.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

namespace penlow::testing {

namespace au = platform::automation;

class ServerStore {
 public:
  ServerStore() {
    std::string templ = (std::filesystem::temp_directory_path() / "penlow-server-XXXXXX").string();
    if (mkdtemp(templ.data()) == nullptr) return;
    dir = templ;
    setenv("PENLOW_REGISTRY", (dir / "registry.db").c_str(), 1);
    // The local history and recovery files of the editors under test stay in the test's folder.
    setenv("PENLOW_DATA_HOME", (dir / "data").c_str(), 1);
    std::string out;
    registered = platform::testing::run_tool(REGSVR_TOOL, {"/s", TAVRIN_PATH}, &out, true) == 0;
    why = out;
    server = std::make_unique<devserver::testing::DevServer>();
    if (!server->running()) why += server->why();
  }
  ~ServerStore() {
    if (server) server->stop();
    au::free_unused_libraries();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  bool ok() const { return registered && server && server->running(); }

  std::filesystem::path dir;
  bool registered = false;
  std::string why;
  std::unique_ptr<devserver::testing::DevServer> server;
};

// A session of the object library logged in to an account, for setting up files and records.
inline au::Auto AdminSession(const devserver::testing::DevServer& s, const std::string& account) {
  au::Auto ses;
  EXPECT_EQ(au::Auto::create("Tavrin.ZeloaifCtrl", &ses), au::S_OK);
  ses.put(u"HostName", au::from_utf8(s.host_spec()));
  ses.put(u"UserName", au::from_utf8(s.user()));
  ses.put(u"Password", au::from_utf8(s.password()));
  ses.put(u"AccountPath", au::from_utf8(account));
  EXPECT_TRUE(ses.call(u"Connect").value.boolean());
  return ses;
}

// Runs a command through the session's command object; its Error.
inline int32_t Exec(const au::Auto& ses, const std::string& command) {
  au::CallResult c = ses.get(u"Command");
  au::Auto cmd(au::ComPtr<au::IDispatch>(c.value.dispatch()));
  cmd.put(u"Text", au::from_utf8(command));
  cmd.call(u"Exec");
  return cmd.get(u"Error").value.i4();
}

// Writes a record through a file object; the file's Error.
inline int32_t WriteRecord(const au::Auto& ses, const std::string& file, const std::string& id,
                           const std::string& bytes) {
  au::CallResult o = ses.call(u"OpenFile", au::from_utf8(file));
  if (o.value.type() != au::VT_DISPATCH || o.value.dispatch() == nullptr) return -1;
  au::Auto f(au::ComPtr<au::IDispatch>(o.value.dispatch()));
  f.put(u"RecordId", platform::codepage::to_text(id));
  f.put(u"Record", platform::codepage::to_text(bytes));
  f.call(u"Write");
  return f.get(u"Error").value.i4();
}

// Logs the editor in to a profile of the demo server.
inline bool Login(modGeneral& g, const devserver::testing::DevServer& s, const std::string& name,
                  const std::string& type, const std::string& account, const std::string& password) {
  g.CurrentConnection = {name, account, type, s.host_spec()};
  return g.ConnectSession(account, s.host_spec(), s.user(), password);
}

}  // namespace penlow::testing
