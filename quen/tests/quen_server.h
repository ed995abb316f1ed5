// A devserver, an ODBC registration (ODBCSYSINI) naming libquenodbc.so and a data source
// PENLOW.QUEN that points at it, and a registry store with libquenclodbc.so registered: what
// the library needs to run through the real driver manager.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "devserver/testing/devserver_fixture.h"
#include "platform/automation/automation.h"

namespace quen_test {

namespace au = platform::automation;

class QuenServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;

 public:
  static void shut_down();

 protected:
  static std::string credentials();
  static std::string file_dsn();
  static std::u16string u(const std::string& s) { return au::from_utf8(s); }
  // A new environment, created by ProgID.
  static au::Auto environment();
  // A connection to PENLOW.QUEN with the test's user and password.
  static au::Auto connect(const au::Auto& env, const std::u16string& domain = u"ODBC");
  static au::Auto object(const au::CallResult& r);

  static devserver::testing::DevServer* server_;
  static std::string dir_;
};

}  // namespace quen_test
