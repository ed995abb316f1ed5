// What both ends of the Ganth Quen request channel share: the verbs and their argument lists,
// the reply statuses, the reply text, the statement prefixes, and the framing that carries one
// text per frame between the ODBC driver and devserver's request front. No I/O.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zelrpc/marks.h"

namespace quen {

// Attribute mark between the arguments of a request (the field mark of the RPC protocol).
inline constexpr char kAM = zelrpc::kFieldMark;
inline constexpr char kVM = zelrpc::kValueMark;

// Reply statuses: the four digits that open every reply.
enum Status : int32_t {
  kOk = 0,
  kItemMissing = 2,
  kLocked = 5,
  kInvalidCall = 6,
  kNotNumber = 7,
  kFileMissing = 9,
  kBadConversion = 10,
  kBadAttribute = 11,
  kEndOfItem = 15,
  kMainProgram = 17,
  kNoIndex = 19,
  kNoIndexId = 22,
  kBadParameters = 34,
  kEndOfList = 36,
  // Our own, outside the server's list: the opening frame of a connection was refused.
  kLoginRefused = 9001,
  kServerFailure = 9002,  // the store could not be read or written
};

struct VerbInfo {
  char verb;
  int arguments;   // fixed arguments after the verb
  bool free_text;  // the last argument runs to the end of the request, marks and all
  const char* what;
  int optional = 0;  // trailing arguments that may be left out
};
// The whole verb table, in the order of the library's request table.
std::span<const VerbInfo> verbs();
const VerbInfo* find_verb(char verb);

// A request cut into its verb and arguments (views into the request text).
struct Request {
  char verb = 0;
  std::vector<std::string_view> args;
};
// kOk, kInvalidCall for an unknown or empty verb, kBadParameters when the argument count does
// not fit the verb. "E" takes one or two arguments; "M" a variable list, checked by its handler.
int32_t parse_request(std::string_view text, Request& out);

// "0000 payload".
std::string make_reply(int32_t status, std::string_view payload = {});
// False when the text does not start with four digits.
bool parse_reply(std::string_view reply, int32_t& status, std::string_view& payload);

// The statement texts: ".-" + request for the call interface, "." + request for the engine
// transport. False for any other statement.
bool request_of_statement(std::string_view statement, std::string_view& request);

// A decimal number as requests carry it: optional "-", digits, no blanks, fits 32 bits.
bool parse_number(std::string_view text, int32_t& out);

// ---- framing between the driver and the front ----
// Each frame: four bytes of length (big-endian), then that many bytes.
inline constexpr uint32_t kMaxFrame = 64u << 20;
void append_frame(std::string& out, std::string_view body);
uint32_t frame_length(const unsigned char header[4]);

// The first frame a client sends: the greeting, then user, password and account.
inline constexpr std::string_view kGreeting = "QUEN/1";
std::string login_frame(std::string_view user, std::string_view password, std::string_view account);
bool parse_login(std::string_view frame, std::string& user, std::string& password, std::string& account);

}  // namespace quen
