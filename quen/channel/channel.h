// clsQuenODBC: the request channel of one connection. Every file, index, select list, TCL
// command and rule module of the connection shares it (shared_ptr), so the ODBC handles live
// as long as the longest-lived of them.
#pragma once

#include <sql.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "quen/protocol/quen_protocol.h"

namespace quenclodbc {

// The protocol's reply decoders (quen/protocol) with the library's errors. Outside bytes: every
// malformed input is a QuenError, never a crash.
struct Reply {
  std::u16string status;   // the four status characters
  int32_t code = 0;        // status as a number
  std::u16string payload;  // from the sixth character on
};
// Cuts a reply into status and payload. Fewer than four characters, or four that are not all
// digits, raise kInternalError with a description that says what was wrong.
Reply decode_reply(std::u16string_view text);
// Takes `count` counted parts (quen::take_counted); what does not decode raises kInvalidArgument.
std::vector<std::u16string> take_counted(std::u16string_view text, size_t count);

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
  // The request the protocol builds from the verb and its arguments, sent as rsCmd sends it;
  // its payload.
  std::u16string request(quen::Verb verb, std::initializer_list<std::u16string_view> args);
  // The status form: status receives the reply's status, nothing is raised for it.
  std::u16string request(quen::Verb verb, std::initializer_list<std::u16string_view> args, int32_t& status);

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
