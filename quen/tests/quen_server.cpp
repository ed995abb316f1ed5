#include "quen/tests/quen_server.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>

namespace quen_test {

namespace fs = std::filesystem;

devserver::testing::DevServer* QuenServer::server_ = nullptr;
std::string QuenServer::dir_;

namespace {
// One server and one registration for the whole program: the driver manager reads the ini
// files once per process, so every suite must talk to the server they first named.
class Cleanup : public ::testing::Environment {
 public:
  void TearDown() override { QuenServer::shut_down(); }
};
const auto* const kCleanup = ::testing::AddGlobalTestEnvironment(new Cleanup);
}  // namespace

void QuenServer::SetUpTestSuite() {
  if (server_ != nullptr) return;
  std::string tmpl = (fs::temp_directory_path() / "quenclodbc-test-XXXXXX").string();
  ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
  dir_ = tmpl;
  ::setenv("PENLOW_REGISTRY", (dir_ + "/registry.db").c_str(), 1);
  ::setenv("ODBCSYSINI", dir_.c_str(), 1);
  ::setenv("ODBCINI", (dir_ + "/odbc.ini").c_str(), 1);
  devserver::testing::DevServer::Options o;
  o.extra_args = {"--log-quen-requests"};  // what the library sends, for the tests to read
  server_ = new devserver::testing::DevServer(o);
  // The driver manager reads the ini files once per process, so they are written before any
  // connection. The driver takes passwords only from the connection text.
  std::ofstream(dir_ + "/odbcinst.ini") << "[Penlow Quen]\nDriver = " << QUENODBC_PATH << "\nFileUsage = 1\n";
  std::string server = "SERVER = 127.0.0.1:" + std::to_string(server_->quen_port()) + "\nACCOUNT = DEMO.QUEN\n";
  std::ofstream(dir_ + "/odbc.ini") << "[PENLOW.QUEN]\nDriver = Penlow Quen\n"
                                    << server << "UID = " << server_->user() << "\n";
  std::ofstream(file_dsn()) << "[ODBC]\nDRIVER = Penlow Quen\n" << server << "UID = " << server_->user() << "\n";
  ASSERT_EQ(au::register_server(QUENCLODBC_PATH), au::S_OK);
}

void QuenServer::TearDownTestSuite() { au::free_unused_libraries(); }

void QuenServer::shut_down() {
  if (server_ == nullptr) return;
  au::free_unused_libraries();
  EXPECT_EQ(server_->stop(), 0) << server_->log();
  delete server_;
  server_ = nullptr;
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

void QuenServer::SetUp() { ASSERT_TRUE(server_ != nullptr && server_->running()) << (server_ ? server_->why() : ""); }

std::string QuenServer::credentials() { return ";UID=" + server_->user() + ";PWD=" + server_->password(); }
std::string QuenServer::file_dsn() { return dir_ + "/quen.dsn"; }

au::Auto QuenServer::environment() {
  au::Auto env;
  EXPECT_EQ(au::Auto::create("quenclodbc.clsQuenEnvironment", &env), au::S_OK);
  return env;
}

au::Auto QuenServer::object(const au::CallResult& r) {
  EXPECT_TRUE(r.ok()) << au::to_utf8(r.message()) << " " << au::to_utf8(r.error.source);
  if (!r.ok() || r.value.type() != au::VT_DISPATCH) return {};
  return au::Auto(au::ComPtr<au::IDispatch>(r.value.dispatch()));
}

au::Auto QuenServer::connect(const au::Auto& env, const std::u16string& domain) {
  return object(env.call(u"brOpenConnection", domain, u("PENLOW.QUEN" + credentials())));
}

}  // namespace quen_test
