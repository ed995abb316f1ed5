/*
 * Encodes and decodes the text carried inside Quen frames. A request is one verb letter, then its
 * arguments, each preceded by kAM. parse_request checks a request against the counts in kVerbs,
 * returns a status and splits the arguments into out.args. A reply is a four-digit status, a space
 * and a payload. parse_call reads rule-call arguments by their lengths, so those arguments may
 * contain marks. statement and request_of_statement wrap and unwrap a request with a "." or ".-"
 * prefix. login_frame and parse_login build and read the opening frame: the greeting, user,
 * password and account.
 */
#include "quen/protocol/quen_protocol.h"

#include <array>
#include <cstdio>

namespace quen {

namespace {

// Each entry gives the verb letter, how many arguments follow it, whether the last argument is
// free text that may hold marks, and a description. kRead and kReadLocked also give how many
// trailing arguments may be left out.
constexpr VerbInfo kVerbs[] = {
    {kOpenFile, 1, false, "open a file by name; payload: file handle"},
    {kCloseFile, 1, false, "close a file handle"},
    // Without the attribute (as a dictionary's attribute-defining item is read): the whole item.
    {kRead, 3, false, "read an item (attribute 0) or one attribute, without a lock", 1},
    {kReadLocked, 3, false, "read and lock the item", 1},
    {kWrite, 3, true, "write the item and release its lock"},
    {kWriteKeepLock, 3, true, "write the item; its lock stays"},
    {kWriteAttribute, 4, true, "write one attribute and release the lock"},
    {kWriteAttributeKeepLock, 4, true, "write one attribute; the lock stays"},
    {kDeleteItem, 2, false, "delete an item"},
    {kClearFile, 1, false, "delete every item of the file"},
    {kLockFile, 1, false, "lock the whole file"},
    {kUnlockFile, 1, false, "unlock the whole file"},
    {kReleaseItem, 2, false, "release one item lock"},
    {kReleaseAll, 0, false, "release every lock of the connection"},
    {kSystemValue, 1, false, "a system variable"},
    {kOutputConversion, 2, true, "output conversion: code, value"},
    {kInputConversion, 2, true, "input conversion: code, value"},
    {kExecute, 1, true, "a TCL command [, stacked input]; payload: length-prefixed output and messages"},
    {kOpenIndex, 2, false, "open an index: file name, correlative; payload: index handle"},
    {kIndexKey, 5, false, "index key operation: letter, index, key, item id, value count"},
    {kOpenList, 1, false, "open a select list: file handle, or -1 for the last TCL select"},
    {kNextBlock, 1, false, "the next block of item ids"},
    {kNextId, 1, false, "the next item id"},
    {kCloseList, 1, false, "close a select list"},
    {kLoadRule, 1, false, "load a rule module; payload: rule handle"},
    {kCallRule, 2, true, "call a rule module: handle, count, then length and text per argument"},
};

}  // namespace

std::span<const VerbInfo> verbs() { return kVerbs; }

const VerbInfo* find_verb(char verb) {
  for (const auto& v : kVerbs)
    if (v.verb == verb) return &v;
  return nullptr;
}

int32_t parse_request(std::string_view text, Request& out) {
  out.args.clear();
  out.verb = 0;
  if (text.empty()) return kInvalidCall;
  const VerbInfo* info = find_verb(text[0]);
  if (info == nullptr) return kInvalidCall;
  out.verb = text[0];
  std::string_view rest = text.substr(1);
  // A verb with no arguments must be the whole request; anything after the letter is
  // kBadParameters.
  if (info->arguments == 0) return rest.empty() ? kOk : kBadParameters;
  if (rest.empty() || rest[0] != kAM) return kBadParameters;
  rest.remove_prefix(1);
  // "E" has the command and, optionally, stacked input after one more mark; "M" and the
  // writes keep their last argument whole.
  int fixed = info->arguments;
  for (int i = 0; i < fixed; ++i) {
    bool last = i + 1 == fixed;
    if (last && info->free_text) {
      // For kExecute, only the first mark splits the text, so there are one or two arguments.
      // Stacked input keeps any further marks, while other free-text verbs keep all the rest as
      // one argument.
      if (out.verb == kExecute) {
        // The command is one line of TCL; stacked input may hold anything.
        size_t p = rest.find(kAM);
        out.args.push_back(rest.substr(0, p));
        if (p != std::string_view::npos) out.args.push_back(rest.substr(p + 1));
      } else {
        out.args.push_back(rest);
      }
      return kOk;
    }
    size_t p = rest.find(kAM);
    if (p == std::string_view::npos) {
      // Running out of marks early is accepted only if the missing arguments are optional. For
      // example, kRead (3 arguments, 1 optional) given handle and id has one left after this,
      // which is not more than 1, so it yields 2 arguments and kOk.
      if (!last && fixed - (i + 1) > info->optional) return kBadParameters;
      out.args.push_back(rest);
      return kOk;
    }
    if (last) return kBadParameters;  // a mark where none may be
    out.args.push_back(rest.substr(0, p));
    rest.remove_prefix(p + 1);
  }
  return kOk;
}

std::string make_reply(int32_t status, std::string_view payload) {
  char head[16];
  // The status is clamped to 0..9999 so the head is always five characters: 42 gives "0042 " and
  // -3 gives "0000 ".
  int s = status < 0 ? 0 : status > 9999 ? 9999 : status;
  std::snprintf(head, sizeof head, "%04d ", s);
  std::string out;
  out.reserve(5 + payload.size());
  out.append(head, 5);
  out.append(payload);
  return out;
}

std::string key_entry(std::string_view key, size_t place, std::string_view id) {
  std::string out(key);
  out += kAM;
  out += std::to_string(place);
  out += kAM;
  out += id;
  return out;
}

bool parse_call(std::string_view rest, std::vector<std::string>& args) {
  args.clear();
  int32_t count = 0;
  size_t p = rest.find(kAM);
  if (!parse_number(rest.substr(0, p), count) || count < 0 || count > 256) return false;
  rest = p == std::string_view::npos ? std::string_view() : rest.substr(p + 1);
  // Each argument is its length, a mark, then that many bytes; consecutive arguments are parted by
  // one more mark. For example, "2", mark, "3", mark, "abc", mark, "0", mark yields "abc" and "".
  for (int32_t i = 0; i < count; ++i) {
    size_t m = rest.find(kAM);
    int32_t len = 0;
    if (m == std::string_view::npos || !parse_number(rest.substr(0, m), len) || len < 0 ||
        static_cast<size_t>(len) > rest.size() - m - 1)
      return false;
    args.emplace_back(rest.substr(m + 1, static_cast<size_t>(len)));
    rest.remove_prefix(m + 1 + static_cast<size_t>(len));
    if (i + 1 < count) {
      if (rest.empty() || rest[0] != kAM) return false;
      rest.remove_prefix(1);
    }
  }
  return rest.empty();
}

std::string statement(std::string_view request, Transport transport) {
  std::string out(transport == Transport::kCallInterface ? ".-" : ".");
  out += request;
  return out;
}

bool request_of_statement(std::string_view statement, std::string_view& request) {
  // ".-" is tested first, since it also starts with "."; otherwise a call-interface request would
  // come back with a leading '-'.
  if (statement.starts_with(".-")) {
    request = statement.substr(2);
    return true;
  }
  if (statement.starts_with(".")) {
    request = statement.substr(1);
    return true;
  }
  return false;
}

bool parse_number(std::string_view text, int32_t& out) {
  bool neg = !text.empty() && text[0] == '-';
  if (neg) text.remove_prefix(1);
  // Ten digits at most fit in int64_t without overflow, and the range check below then keeps only
  // int32 values. "-" alone, "+5" and " 5" are all refused, and out is left unchanged.
  if (text.empty() || text.size() > 10) return false;
  int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (neg) v = -v;
  if (v < INT32_MIN || v > INT32_MAX) return false;
  out = static_cast<int32_t>(v);
  return true;
}

std::string login_frame(std::string_view user, std::string_view password, std::string_view account) {
  std::string out(kGreeting);
  for (auto part : {user, password, account}) {
    out += kAM;
    out += part;
  }
  return out;
}

bool parse_login(std::string_view frame, std::string& user, std::string& password, std::string& account) {
  if (!frame.starts_with(kGreeting) || frame.size() == kGreeting.size() || frame[kGreeting.size()] != kAM) return false;
  frame.remove_prefix(kGreeting.size() + 1);
  std::array<std::string*, 3> parts = {&user, &password, &account};
  for (size_t i = 0; i < parts.size(); ++i) {
    size_t p = frame.find(kAM);
    // Exactly two marks must follow the greeting's mark: the first two parts end at one and the
    // last has none. So a part containing kAM cannot be parsed back.
    if ((p == std::string_view::npos) != (i + 1 == parts.size())) return false;
    *parts[i] = std::string(frame.substr(0, p));
    if (p != std::string_view::npos) frame.remove_prefix(p + 1);
  }
  return true;
}

}  // namespace quen
