#include "devserver/quenfront/quen_session.h"

#include <string.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "devserver/engine/config.h"
#include "devserver/engine/conv.h"
#include "devserver/engine/indexes.h"
#include "devserver/engine/log.h"
#include "devserver/engine/status.h"
#include "devserver/engine/strings.h"
#include "devserver/engine/subroutines.h"
#include "quen/protocol/quen_protocol.h"
#include "devserver/text.h"

namespace devserver::quenfront {

namespace {

using quen::kAM;
using quen::make_reply;
using quen::parse_number;

constexpr int kMaxFailedLogins = 3;
constexpr int32_t kMaxSleep = 300;  // seconds one "U407A" conversion may wait

// The reply status for an engine status.
int32_t quen_status(int32_t st) {
  switch (st) {
    case kOk: return quen::kOk;
    case kRecordNotFound: return quen::kItemMissing;
    case kRecordLocked:
    case kFileLocked:
    case kLockNotHeld: return quen::kLocked;
    case kFileNotFound:
    case kFileNotOpen: return quen::kFileMissing;
    case kBadRecordId:
    case kBadRequest: return quen::kBadParameters;
    case kBadFieldNumber: return quen::kBadAttribute;
    case kIndexNotFound:
    case kIndexNotBuilt: return quen::kNoIndex;
    case kListExhausted: return quen::kEndOfList;
    case kSubroutineNotFound: return quen::kItemMissing;
    case kSubroutineArguments: return quen::kBadParameters;
    case kStorageFailure: return quen::kServerFailure;
    default: return quen::kInvalidCall;
  }
}

std::string status_reply(int32_t st) { return make_reply(quen_status(st)); }

using text::join;

// Length, mark, text: the layout of "E" payload parts and "M" arguments.
void append_counted(std::string& out, std::string_view text) {
  out += std::to_string(text.size());
  out += kAM;
  out += text;
}

}  // namespace

QuenSession::~QuenSession() = default;

std::string QuenSession::login(std::string_view frame) {
  std::string user, password, account;
  bool parsed = quen::parse_login(frame, user, password, account);
  engine::Config cfg;
  std::string why;
  if (!parsed) {
    why = "malformed opening frame";
  } else if (failed_logins_ >= kMaxFailedLogins) {
    why = "too many failed logins";
  } else if (!cfg.load(ctx_.root, why)) {
    log_line("quen: cannot read the configuration: %s", why.c_str());
    why = "configuration unreadable";
  } else {
    auto u = cfg.users.find(user);
    // A missing user costs a hash check too, so its answer takes as long as a wrong password.
    bool ok = engine::verify_password(password, u != cfg.users.end() ? u->second : std::string("$y$j9T$x$x"));
    const engine::AccountInfo* acct = cfg.find_account(account);
    if (u == cfg.users.end() || !ok) why = u == cfg.users.end() ? "unknown user" : "wrong password";
    else if (acct == nullptr) why = "no such account";
    else if (acct->kind != engine::Kind::Quen) why = "not a Quen account";
    else {
      explicit_bzero(password.data(), password.size());
      session_ = std::make_unique<engine::Session>(ctx_.engine, *acct, user);
      session_->set_abandoned([this] { return hung_up_ && hung_up_(); });
      tcl_ = std::make_unique<engine::QuenTcl>(*session_, [root = ctx_.root](std::string_view name) {
        engine::Config c;
        std::string w;
        const engine::AccountInfo* a = c.load(root, w) ? c.find_account(name) : nullptr;
        return a != nullptr && a->kind == engine::Kind::Quen;
      });
      log_line("quen: user %s logged in to %s", printable(user).c_str(), acct->name.c_str());
      return make_reply(quen::kOk, acct->name);
    }
  }
  explicit_bzero(password.data(), password.size());
  ++failed_logins_;
  log_line("quen: login of %s to %s refused: %s", printable(user).c_str(), printable(account).c_str(), why.c_str());
  return make_reply(quen::kLoginRefused, "Login refused");
}

std::string QuenSession::handle(std::string_view request) {
  if (!session_) return make_reply(quen::kInvalidCall);
  quen::Request req;
  if (int32_t st = quen::parse_request(request, req); st != quen::kOk) return make_reply(st);
  const auto& a = req.args;
  switch (req.verb) {
    case 'O':
    case 'C':
    case 'R':
    case 'r':
    case 'W':
    case 'w':
    case 'V':
    case 'v':
    case 'D':
    case 'd':
    case 'F':
    case 'f':
    case 'U':
    case 'I': return verb_file(req.verb, a);
    case 'A':
      session_->release(0, true, "");
      return make_reply(quen::kOk);
    case 'Z': return verb_system(a);
    case '1':
    case '2': return verb_conv(req.verb, a);
    case 'E': return verb_tcl(a);
    case 'K': return verb_key(a);
    case 'S':
    case 'n':
    case 'N':
    case 'c': return verb_list(req.verb, a);
    case 'L':
    case 'M': return verb_rule(req.verb, a);
    default: return make_reply(quen::kInvalidCall);
  }
}

std::string QuenSession::verb_file(char verb, const std::vector<std::string_view>& a) {
  engine::Session& s = *session_;
  if (verb == 'O' || verb == 'I') {
    std::string name;
    bool dict = false;
    if (engine::quen_resolve_file(s, a[0], name, dict) != kOk) return make_reply(quen::kFileMissing);
    if (verb == 'I') {
      if (dict) return make_reply(quen::kNoIndex);
      engine::IndexDef def;
      std::string field = engine::quen_field(a[1]);
      if (a[1].empty() || engine::find_index(s, name, field, def) != kOk || !def.built) return make_reply(quen::kNoIndex);
      int32_t h = next_index_++;
      indexes_[h] = Index{name, def.name};
      return make_reply(quen::kOk, std::to_string(h));
    }
    int32_t h = 0, type = 0;
    if (int32_t st = s.open_file(dict, name, h, type); st != kOk) return status_reply(st);
    return make_reply(quen::kOk, std::to_string(h));
  }
  int32_t h = 0;
  if (!parse_number(a[0], h)) return make_reply(quen::kBadParameters);
  int32_t code = 0;
  switch (verb) {
    case 'C': return status_reply(s.close_file(h));
    case 'R':
    case 'r': {
      int32_t attr = 0;
      if (a.size() > 2 && (!parse_number(a[2], attr) || attr < 0)) return make_reply(quen::kBadAttribute);
      std::string record;
      int32_t st = s.read(h, verb == 'r' ? 2 : 0, a[1], record, code);
      if (st != kOk) return status_reply(st);
      if (attr == 0) return make_reply(quen::kOk, record);
      // Past the item's last attribute is the end of the item.
      size_t count = record.empty() ? 0 : static_cast<size_t>(std::count(record.begin(), record.end(), kAM)) + 1;
      if (static_cast<size_t>(attr) > count) return make_reply(quen::kEndOfItem);
      return make_reply(quen::kOk, engine::extract(record, attr, 0, 0));
    }
    case 'W':
    case 'w': return status_reply(s.write(h, verb == 'W' ? 0 : 5, a[1], a[2], code));
    case 'V':
    case 'v': {
      int32_t attr = 0;
      if (!parse_number(a[2], attr) || attr < 1) return make_reply(quen::kBadAttribute);
      return status_reply(s.writev(h, verb == 'V' ? 0 : 5, attr, a[1], a[3], code));
    }
    case 'D': return status_reply(s.remove(h, 0, a[1], code));
    case 'd': return status_reply(s.clear_file(h));
    case 'F': return status_reply(s.file_lock(h, code));
    case 'f': return status_reply(s.file_unlock(h, code));
    case 'U':
      if (a[1].empty()) return make_reply(quen::kBadParameters);
      return status_reply(s.release(h, false, a[1]));
    default: return make_reply(quen::kInvalidCall);
  }
}

std::string QuenSession::verb_key(const std::vector<std::string_view>& a) {
  // letter, index handle, key, item id, value count
  int32_t h = 0, vc = 0;
  if (a[0].size() != 1 || !parse_number(a[1], h) || !parse_number(a[4], vc)) return make_reply(quen::kBadParameters);
  auto it = indexes_.find(h);
  if (it == indexes_.end()) return make_reply(quen::kNoIndex);
  std::map<std::string, std::vector<std::string>> entries;
  std::string why;
  if (int32_t st = engine::index_entries(*session_, it->second.file, it->second.field, entries, why); st != kOk)
    return status_reply(st);
  entries.erase("");
  // The cursor walks (key, item id) pairs in order; the value count is the id's place among
  // the ids of its key.
  struct Pos {
    const std::string* key;
    const std::vector<std::string>* ids;
    size_t at;
  };
  std::vector<Pos> pairs;
  for (const auto& [k, ids] : entries)
    for (size_t i = 0; i < ids.size(); ++i) pairs.push_back({&k, &ids, i});
  auto id_of = [](const Pos& p) -> const std::string& { return (*p.ids)[p.at]; };
  auto less = [&](const Pos& p, std::string_view k, std::string_view id) {
    return *p.key < k || (*p.key == k && std::string_view(id_of(p)) < id);
  };
  auto reply_at = [&](const Pos& p) {
    std::string out = *p.key;
    out += kAM;
    out += std::to_string(p.at + 1);
    out += kAM;
    out += id_of(p);
    return make_reply(quen::kOk, out);
  };
  std::string_view key = a[2], id = a[3];
  const auto none = make_reply(quen::kNoIndexId);
  switch (a[0][0]) {
    case 'C':  // the first entry at or after the key
      for (const auto& p : pairs)
        if (!less(p, key, id)) return reply_at(p);
      return none;
    case 'N':  // the entry after the current one; the first when there is none
      for (const auto& p : pairs) {
        if (key.empty() && id.empty()) return reply_at(p);
        if (!less(p, key, id) && !(*p.key == key && id_of(p) == id)) return reply_at(p);
      }
      return none;
    case 'P':  // the entry before the current one; from the end when there is none
      for (auto p = pairs.rbegin(); p != pairs.rend(); ++p)
        if ((key.empty() && id.empty()) || less(*p, key, id)) return reply_at(*p);
      return none;
    case 'L': {  // the last entry of keys that start with the key, else the last at or before it
      if (key.empty()) return pairs.empty() ? none : reply_at(pairs.back());
      for (auto p = pairs.rbegin(); p != pairs.rend(); ++p)
        if (p->key->starts_with(key)) return reply_at(*p);
      for (auto p = pairs.rbegin(); p != pairs.rend(); ++p)
        if (*p->key <= key) return reply_at(*p);
      return none;
    }
    case 'R':  // the first entry of exactly this key
      for (const auto& p : pairs)
        if (*p.key == key) return reply_at(p);
      return none;
    case 'V':  // this very entry
      for (const auto& p : pairs)
        if (*p.key == key && id_of(p) == id) return reply_at(p);
      return none;
    case 'X': {  // every item id of the key, value-mark separated
      auto e = entries.find(std::string(key));
      if (e == entries.end()) return none;
      std::string out = e->first;
      out += kAM;
      out += std::to_string(e->second.size());
      out += kAM;
      out += join(e->second, quen::kVM);
      return make_reply(quen::kOk, out);
    }
    default: return make_reply(quen::kBadParameters);
  }
}

std::string QuenSession::verb_list(char verb, const std::vector<std::string_view>& a) {
  int32_t h = 0;
  if (!parse_number(a[0], h)) return make_reply(quen::kBadParameters);
  if (verb == 'S') {
    List l;
    if (h == -1) {
      std::vector<std::string> ids = tcl_->take_select();
      l.ids.assign(ids.begin(), ids.end());
    } else {
      // Every item id of the open file, through a scratch list of the session.
      constexpr int32_t kScratch = 10;
      if (int32_t st = session_->select(h, kScratch); st != kOk) return status_reply(st);
      if (const auto* ids = session_->list(kScratch)) l.ids = *ids;
      session_->clear_select(kScratch);
    }
    int32_t lh = next_list_++;
    lists_[lh] = std::move(l);
    return make_reply(quen::kOk, std::to_string(lh));
  }
  auto it = lists_.find(h);
  if (it == lists_.end()) return make_reply(quen::kBadParameters);
  auto& ids = it->second.ids;
  switch (verb) {
    case 'c': lists_.erase(it); return make_reply(quen::kOk);
    case 'N': {
      if (ids.empty()) return make_reply(quen::kEndOfList);
      std::string id = std::move(ids.front());
      ids.pop_front();
      return make_reply(quen::kOk, id);
    }
    default: {
      // The block that empties the list comes with End of List.
      size_t n = std::min(ids.size(), kListBlock);
      bool last = n == ids.size();
      std::string out;
      for (size_t i = 0; i < n; ++i) {
        if (i != 0) out += kAM;
        out += ids.front();
        ids.pop_front();
      }
      return make_reply(last ? quen::kEndOfList : quen::kOk, out);
    }
  }
}

std::string QuenSession::verb_tcl(const std::vector<std::string_view>& a) {
  engine::QuenTclResult r = tcl_->run(a[0], a.size() > 1 ? a[1] : std::string_view());
  std::string captured = join(r.lines, kAM);
  std::vector<std::string> numbers;
  for (int m : r.messages) numbers.push_back(std::to_string(m));
  std::string out;
  append_counted(out, captured);
  out += kAM;
  append_counted(out, join(numbers, kAM));
  return make_reply(quen::kOk, out);
}

std::string QuenSession::verb_rule(char verb, const std::vector<std::string_view>& a) {
  auto table = engine::subroutines();
  if (verb == 'L') {
    // "base,file, name": the module is the last part.
    std::string_view name = a[0];
    size_t comma = name.rfind(',');
    std::string_view file = comma == std::string_view::npos ? std::string_view() : name.substr(0, comma);
    if (comma != std::string_view::npos) name.remove_prefix(comma + 1);
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    for (size_t i = 0; i < table.size(); ++i) {
      if (name == table[i].name) {
        int32_t h = next_rule_++;
        rules_[h] = i;
        return make_reply(quen::kOk, std::to_string(h));
      }
    }
    // A program of the named rule file that is not a rule module is a main program.
    if (size_t c2 = file.rfind(','); c2 != std::string_view::npos) file.remove_prefix(c2 + 1);
    while (!file.empty() && file.front() == ' ') file.remove_prefix(1);
    std::string fname;
    bool dict = false;
    std::shared_ptr<engine::Store> st;
    std::string rec;
    if (!file.empty() && !name.empty() && engine::quen_resolve_file(*session_, file, fname, dict) == kOk &&
        session_->find_file(dict, fname, st) == kOk && engine::check_record_id(name, st->directory()) == kOk &&
        session_->get_record(*st, name, rec) == kOk)
      return make_reply(quen::kMainProgram);
    return make_reply(quen::kItemMissing);
  }
  int32_t h = 0, count = 0;
  if (!parse_number(a[0], h)) return make_reply(quen::kBadParameters);
  auto it = rules_.find(h);
  if (it == rules_.end()) return make_reply(quen::kBadParameters);
  std::string_view rest = a[1];
  size_t p = rest.find(kAM);
  if (!parse_number(rest.substr(0, p), count) || count < 0 || count > 256) return make_reply(quen::kBadParameters);
  rest = p == std::string_view::npos ? std::string_view() : rest.substr(p + 1);
  std::vector<std::string> args;
  for (int32_t i = 0; i < count; ++i) {
    size_t m = rest.find(kAM);
    int32_t len = 0;
    if (m == std::string_view::npos || !parse_number(rest.substr(0, m), len) || len < 0 ||
        static_cast<size_t>(len) > rest.size() - m - 1)
      return make_reply(quen::kBadParameters);
    args.emplace_back(rest.substr(m + 1, static_cast<size_t>(len)));
    rest.remove_prefix(m + 1 + static_cast<size_t>(len));
    if (i + 1 < count) {
      if (rest.empty() || rest[0] != kAM) return make_reply(quen::kBadParameters);
      rest.remove_prefix(1);
    }
  }
  if (!rest.empty()) return make_reply(quen::kBadParameters);
  if (int32_t st = engine::call_subroutine(*session_, table[it->second].name, args); st != kOk) return status_reply(st);
  std::string out;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i != 0) out += kAM;
    append_counted(out, args[i]);
  }
  return make_reply(quen::kOk, out);
}

std::string QuenSession::verb_conv(char verb, const std::vector<std::string_view>& a) {
  std::string_view code = a[0], value = a[1];
  if (text::upper(code) == "U407A") {
    // Waits the given seconds, as a client's sleep.
    int32_t secs = 0;
    if (!parse_number(value, secs) || secs < 0) return make_reply(quen::kBadConversion);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(std::min(secs, kMaxSleep));
    while (std::chrono::steady_clock::now() < until && !(hung_up_ && hung_up_()))
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return make_reply(quen::kOk);
  }
  std::string out;
  int32_t st = verb == '1' ? engine::oconv(value, code, out) : engine::iconv(value, code, out);
  if (st != engine::kConvOk) return make_reply(quen::kBadConversion);
  return make_reply(quen::kOk, out);
}

std::string QuenSession::verb_system(const std::vector<std::string_view>& a) {
  int32_t n = 0;
  if (!parse_number(a[0], n)) return make_reply(quen::kBadParameters);
  using namespace std::chrono;
  switch (n) {
    case 0: return make_reply(quen::kOk, "0");
    case 1: return make_reply(quen::kOk, session_->user_name());
    case 2: return make_reply(quen::kOk, session_->account().name);
    case 3: return make_reply(quen::kOk, std::to_string(session_->user_number()));
    case 12: {
      // Milliseconds since local midnight.
      auto now = system_clock::now();
      int64_t ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
      return make_reply(quen::kOk, std::to_string(int64_t{engine::internal_time()} * 1000 + ms));
    }
    case 13: return make_reply(quen::kOk, std::to_string(engine::internal_date()));
    default: return make_reply(quen::kBadParameters);
  }
}

}  // namespace devserver::quenfront
