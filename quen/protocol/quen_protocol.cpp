#include "quen/protocol/quen_protocol.h"

#include <array>
#include <cstdio>

namespace quen {

namespace {

constexpr VerbInfo kVerbs[] = {
    {'O', 1, false, "open a file by name; payload: file handle"},
    {'C', 1, false, "close a file handle"},
    // Without the attribute (as a dictionary's attribute-defining item is read): the whole item.
    {'R', 3, false, "read an item (attribute 0) or one attribute, without a lock", 1},
    {'r', 3, false, "read and lock the item", 1},
    {'W', 3, true, "write the item and release its lock"},
    {'w', 3, true, "write the item; its lock stays"},
    {'V', 4, true, "write one attribute and release the lock"},
    {'v', 4, true, "write one attribute; the lock stays"},
    {'D', 2, false, "delete an item"},
    {'d', 1, false, "delete every item of the file"},
    {'F', 1, false, "lock the whole file"},
    {'f', 1, false, "unlock the whole file"},
    {'U', 2, false, "release one item lock"},
    {'A', 0, false, "release every lock of the connection"},
    {'Z', 1, false, "a system variable"},
    {'1', 2, true, "output conversion: code, value"},
    {'2', 2, true, "input conversion: code, value"},
    {'E', 1, true, "a TCL command [, stacked input]; payload: length-prefixed output and messages"},
    {'I', 2, false, "open an index: file name, correlative; payload: index handle"},
    {'K', 5, false, "index key operation: letter, index, key, item id, value count"},
    {'S', 1, false, "open a select list: file handle, or -1 for the last TCL select"},
    {'n', 1, false, "the next block of item ids"},
    {'N', 1, false, "the next item id"},
    {'c', 1, false, "close a select list"},
    {'L', 1, false, "load a rule module; payload: rule handle"},
    {'M', 2, true, "call a rule module: handle, count, then length and text per argument"},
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
  if (info->arguments == 0) return rest.empty() ? kOk : kBadParameters;
  if (rest.empty() || rest[0] != kAM) return kBadParameters;
  rest.remove_prefix(1);
  // "E" has the command and, optionally, stacked input after one more mark; "M" and the
  // writes keep their last argument whole.
  int fixed = info->arguments;
  for (int i = 0; i < fixed; ++i) {
    bool last = i + 1 == fixed;
    if (last && info->free_text) {
      if (out.verb == 'E') {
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
  int s = status < 0 ? 0 : status > 9999 ? 9999 : status;
  std::snprintf(head, sizeof head, "%04d ", s);
  std::string out;
  out.reserve(5 + payload.size());
  out.append(head, 5);
  out.append(payload);
  return out;
}

bool parse_reply(std::string_view reply, int32_t& status, std::string_view& payload) {
  if (reply.size() < 4) return false;
  int32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    if (reply[i] < '0' || reply[i] > '9') return false;
    v = v * 10 + (reply[i] - '0');
  }
  status = v;
  payload = reply.size() > 5 ? reply.substr(5) : std::string_view();
  return true;
}

bool request_of_statement(std::string_view statement, std::string_view& request) {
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

void append_frame(std::string& out, std::string_view body) {
  uint32_t n = static_cast<uint32_t>(body.size());
  char h[4] = {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8), static_cast<char>(n)};
  out.append(h, 4);
  out.append(body);
}

uint32_t frame_length(const unsigned char h[4]) {
  return (uint32_t{h[0]} << 24) | (uint32_t{h[1]} << 16) | (uint32_t{h[2]} << 8) | uint32_t{h[3]};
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
    if ((p == std::string_view::npos) != (i + 1 == parts.size())) return false;
    *parts[i] = std::string(frame.substr(0, p));
    if (p != std::string_view::npos) frame.remove_prefix(p + 1);
  }
  return true;
}

}  // namespace quen
