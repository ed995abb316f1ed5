// What both ends of the Ganth Quen request channel share, and the only place that knows it: the
// verbs and their argument lists, the one request builder, the reply statuses, the reply codecs
// (status and payload, the counted parts of the "E" and "M" payloads, the "K" entry), the
// statement prefixes, the opening frame and (frames.h) the framing with its reading and writing.
// The class library, the ODBC driver and devserver's request front all go through here. Text
// that the class library keeps as UTF-16 goes through the same templates as bytes do. No I/O.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "quen/protocol/frames.h"
#include "zelrpc/marks.h"

namespace quen {

// Attribute mark between the arguments of a request (the field mark of the RPC protocol).
inline constexpr char kAM = zelrpc::kFieldMark;
inline constexpr char kVM = zelrpc::kValueMark;

// A mark as a character of Char: the byte itself, or the character code page 1252 gives it.
template <class Char>
constexpr Char mark(char m) {
  return static_cast<Char>(static_cast<unsigned char>(m));
}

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
  kTooManyLists = 9003,   // the session holds as many select lists as it may; close one first
};

// The verbs: the one character that opens a request.
enum Verb : char {
  kOpenFile = 'O',
  kCloseFile = 'C',
  kRead = 'R',
  kReadLocked = 'r',
  kWrite = 'W',
  kWriteKeepLock = 'w',
  kWriteAttribute = 'V',
  kWriteAttributeKeepLock = 'v',
  kDeleteItem = 'D',
  kClearFile = 'd',
  kLockFile = 'F',
  kUnlockFile = 'f',
  kReleaseItem = 'U',
  kReleaseAll = 'A',
  kSystemValue = 'Z',
  kOutputConversion = '1',
  kInputConversion = '2',
  kExecute = 'E',
  kOpenIndex = 'I',
  kIndexKey = 'K',
  kOpenList = 'S',
  kNextBlock = 'n',
  kNextId = 'N',
  kCloseList = 'c',
  kLoadRule = 'L',
  kCallRule = 'M',
};

// The operation letter of an index key request ("K"): where the cursor goes from (key, item id).
enum KeyOp : char {
  kKeyAtOrAfter = 'C',  // the first entry at or after the key
  kKeyNext = 'N',       // the entry after the current one; the first when there is none
  kKeyPrevious = 'P',   // the entry before the current one; from the end when there is none
  kKeyLast = 'L',       // the last entry of keys that start with the key, else the last at or before it
  kKeyFirstOf = 'R',    // the first entry of exactly this key
  kKeyExactly = 'V',    // this very entry
  kKeyIds = 'X',        // every item id of the key, value-mark separated
};

// The system values of "Z".
enum SystemValue : int32_t {
  kSysStatus = 0,
  kSysUserName = 1,
  kSysAccount = 2,
  kSysUserNumber = 3,
  kSysClockMs = 12,  // milliseconds since local midnight
  kSysDate = 13,     // the internal date
};

// The file handle of "S" that opens the list the last TCL select made.
inline constexpr int32_t kLastSelect = -1;
// The conversion code of "1" that sleeps the value's seconds on the server.
inline constexpr std::string_view kSleepConversion = "U407A";

struct VerbInfo {
  Verb verb;
  int arguments;   // fixed arguments after the verb
  bool free_text;  // the last argument runs to the end of the request, marks and all
  const char* what;
  int optional = 0;  // trailing arguments that may be left out
};
// The whole verb table, in the order of the library's request table.
std::span<const VerbInfo> verbs();
const VerbInfo* find_verb(char verb);

// ---- requests ----

// The one request builder: the verb, then each argument after an attribute mark.
template <class Char>
std::basic_string<Char> request(Verb verb, std::initializer_list<std::basic_string_view<Char>> args) {
  std::basic_string<Char> out(1, static_cast<Char>(verb));
  for (auto a : args) {
    out += mark<Char>(kAM);
    out += a;
  }
  return out;
}

// A request cut into its verb and arguments (views into the request text).
struct Request {
  char verb = 0;
  std::vector<std::string_view> args;
};
// kOk, kInvalidCall for an unknown or empty verb, kBadParameters when the argument count does
// not fit the verb. "E" takes one or two arguments; "M" a variable list (parse_call).
int32_t parse_request(std::string_view text, Request& out);

// A decimal number as requests carry it: optional "-", digits, no blanks, fits 32 bits.
bool parse_number(std::string_view text, int32_t& out);

// ---- counted parts: length, mark, text ----
// The arguments of "M" and the payloads of "E" (output, message numbers) and "M" (the
// arguments as the rule module left them) carry text that may hold marks as counted parts.

template <class Char>
void append_counted(std::basic_string<Char>& out, std::basic_string_view<Char> text) {
  for (char c : std::to_string(text.size())) out += static_cast<Char>(c);
  out += mark<Char>(kAM);
  out += text;
}

// The parts as counted parts, an attribute mark between them.
template <class Char>
std::basic_string<Char> counted(std::span<const std::basic_string<Char>> parts) {
  std::basic_string<Char> out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i != 0) out += mark<Char>(kAM);
    append_counted<Char>(out, parts[i]);
  }
  return out;
}

// Takes `count` counted parts from a reply payload: a decimal length (one to nine digits), a
// mark, that many characters, then one separating character. False for a missing mark, a
// length that is no number or one that runs past the end.
template <class Char>
bool take_counted(std::type_identity_t<std::basic_string_view<Char>> text, size_t count,
                  std::vector<std::basic_string<Char>>& parts) {
  parts.clear();
  for (size_t i = 0; i < count; ++i) {
    size_t am = text.find(mark<Char>(kAM));
    if (am == std::basic_string_view<Char>::npos || am == 0 || am > 9) return false;
    size_t len = 0;
    for (size_t k = 0; k < am; ++k) {
      Char c = text[k];
      if (c < Char('0') || c > Char('9')) return false;
      len = len * 10 + static_cast<size_t>(c - Char('0'));
    }
    if (len > text.size() - am - 1) return false;
    parts.emplace_back(text.substr(am + 1, len));
    size_t next = am + 1 + len + 1;
    text = next < text.size() ? text.substr(next) : std::basic_string_view<Char>();
  }
  return true;
}

// "M": the rule handle, the count, then each argument as a counted part.
template <class Char>
std::basic_string<Char> call_request(std::basic_string_view<Char> handle,
                                     std::span<const std::basic_string<Char>> args) {
  std::basic_string<Char> count;
  for (char c : std::to_string(args.size())) count += static_cast<Char>(c);
  if (args.empty()) return request<Char>(kCallRule, {handle, count});
  return request<Char>(kCallRule, {handle, count, counted<Char>(args)});
}
// The arguments of "M" after its handle (the count, then the counted parts, marks between):
// false unless they are exactly that, with at most 256 arguments.
bool parse_call(std::string_view rest, std::vector<std::string>& args);

// ---- replies ----

// "0000 payload".
std::string make_reply(int32_t status, std::string_view payload = {});

enum class ReplyFault { kNone, kTooShort, kStatusNotDigits };
// Cuts a reply into its status and its payload (from the sixth character on). False, saying
// why, when the text does not start with four digits.
template <class Char>
bool parse_reply(std::type_identity_t<std::basic_string_view<Char>> reply, int32_t& status,
                 std::basic_string_view<Char>& payload, ReplyFault* why = nullptr) {
  ReplyFault fault = ReplyFault::kNone;
  int32_t v = 0;
  if (reply.size() < 4) fault = ReplyFault::kTooShort;
  for (size_t i = 0; i < 4 && fault == ReplyFault::kNone; ++i) {
    if (reply[i] < Char('0') || reply[i] > Char('9'))
      fault = ReplyFault::kStatusNotDigits;
    else
      v = v * 10 + static_cast<int32_t>(reply[i] - Char('0'));
  }
  if (why != nullptr) *why = fault;
  if (fault != ReplyFault::kNone) return false;
  status = v;
  payload = reply.size() > 5 ? reply.substr(5) : std::basic_string_view<Char>();
  return true;
}

// The payload of "K": the key, the item id's place among the ids of its key, the item id.
std::string key_entry(std::string_view key, size_t place, std::string_view id);
template <class Char>
bool parse_key_entry(std::basic_string_view<Char> payload, std::basic_string_view<Char>& key,
                     std::basic_string_view<Char>& place, std::basic_string_view<Char>& id) {
  size_t a = payload.find(mark<Char>(kAM));
  size_t b = a == std::basic_string_view<Char>::npos ? a : payload.find(mark<Char>(kAM), a + 1);
  if (b == std::basic_string_view<Char>::npos) return false;
  key = payload.substr(0, a);
  place = payload.substr(a + 1, b - a - 1);
  id = payload.substr(b + 1);
  return true;
}

// ---- statements ----
// The ODBC statement that carries a request: ".-" + request on the call interface, "." + request
// on the engine transport. The library makes it, the driver takes the request out of it.
enum class Transport { kCallInterface, kEngine };
std::string statement(std::string_view request, Transport transport);
// False for any other statement.
bool request_of_statement(std::string_view statement, std::string_view& request);

// ---- the opening frame ----
// The first frame a client sends: the greeting, then user, password and account.
inline constexpr std::string_view kGreeting = "QUEN/1";
std::string login_frame(std::string_view user, std::string_view password, std::string_view account);
bool parse_login(std::string_view frame, std::string& user, std::string& password, std::string& account);

}  // namespace quen
