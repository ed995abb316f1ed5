// The driver registered without root for a test: odbcinst.ini and odbc.ini in a temporary
// folder named by ODBCSYSINI and ODBCINI, which this process and the clients it starts read.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace quenodbc::testing {

class Registration {
 public:
  Registration() {
    namespace fs = std::filesystem;
    std::string tmpl = (fs::temp_directory_path() / "quenodbc-test-XXXXXX").string();
    dir_ = ::mkdtemp(tmpl.data()) != nullptr ? tmpl : std::string();
    ::setenv("ODBCSYSINI", dir_.c_str(), 1);
    ::setenv("ODBCINI", (dir_ + "/odbc.ini").c_str(), 1);
    std::ofstream(dir_ + "/odbcinst.ini")
        << "[Penlow Quen]\nDescription = Ganth Quen requests to devserver\nDriver = " << QUENODBC_PATH
        << "\nFileUsage = 1\n";
  }
  ~Registration() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  // PENLOW.QUEN and a file data source at the server, PENLOW.QUEN.IUSQL too for clients that
  // widen bytes as signed chars; PENLOW.QUEN.SHORT at `short_port` (the same server unless
  // given) with bounds of two seconds. The driver manager of this process keeps odbc.ini as it
  // first read it; clients started later read it afresh.
  void point_at(int port, int short_port = 0) {
    if (short_port == 0) short_port = port;
    std::ofstream(dir_ + "/odbc.ini") << "[PENLOW.QUEN]\nDriver = Penlow Quen\nSERVER = 127.0.0.1:" << port
                                      << "\nACCOUNT = DEMO.QUEN\n\n[PENLOW.QUEN.SHORT]\nDriver = Penlow Quen\n"
                                      << "SERVER = 127.0.0.1:" << short_port
                                      << "\nACCOUNT = DEMO.QUEN\nTIMEOUT = 2\nLOGINTIMEOUT = 2\n"
                                      << "\n[PENLOW.QUEN.IUSQL]\nDriver = Penlow Quen\nSERVER = 127.0.0.1:" << port
                                      << "\nACCOUNT = DEMO.QUEN\nWIDEHIGHBYTES = 1\n";
    std::ofstream(dir_ + "/quen.dsn") << "[ODBC]\nDRIVER = Penlow Quen\nSERVER = 127.0.0.1:" << port
                                      << "\nACCOUNT = DEMO.QUEN\n";
  }
  std::string file_dsn() const { return dir_ + "/quen.dsn"; }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
};

inline Registration& registration() {
  static Registration r;
  return r;
}

}  // namespace quenodbc::testing
