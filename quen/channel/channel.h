// clsQuenODBC: the request channel of one connection. Every file, index, select list, TCL
// command and rule module of the connection shares it (shared_ptr), so the ODBC handles live
// as long as the longest-lived of them.
#pragma once

#include <sql.h>

#include <memory>
#include <string>

#include "quen/channel/reply.h"

namespace quenclodbc {

class Channel {
 public:
  Channel(std::u16string domain, std::u16string database);
  ~Channel();
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // Opens the transport the domain names; raises kInternalError (class clsQuenODBC) on failure,
  // leaving nothing allocated.
  void rsInitialize();
  // Sends one request; request becomes the reply's payload. A nonzero status raises
  // kSrvErr + status after the payload is stored.
  void rsCmd(std::u16string& request);
  // The status form: the four status characters go to status, nothing is raised for them.
  void rsCmd(std::u16string& request, std::u16string& status);

  bool initialized() const { return initialized_; }
  bool call_interface() const { return call_interface_; }
  const std::u16string& database() const { return database_; }

 private:
  Reply send(std::u16string_view request);
  std::string read_column(SQLUSMALLINT column);
  void close();

  std::u16string domain_;
  std::u16string database_;
  bool initialized_ = false;
  bool call_interface_ = true;
  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
  SQLHSTMT stmt_ = SQL_NULL_HSTMT;
};

using ChannelPtr = std::shared_ptr<Channel>;

}  // namespace quenclodbc
