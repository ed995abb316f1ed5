/*
 * Serves one Quen connection after its opening frame. login checks the user, password and account
 * against the configuration read from the root, then creates an engine Session and a TCL runner.
 * handle parses each later request, finds its verb in a 256-entry table built from kServed and
 * calls the matching member. The members turn engine statuses into reply statuses through
 * quen_status. State kept per session: index handles in indexes_, select lists in lists_ (at most
 * ctx_.max_select_lists open) and loaded rule handles in rules_, each numbered by its own counter
 * starting where the class sets it.
 */
#include "devserver/quenfront/quen_session.h"

#include <string.h>

#include <algorithm>
#include <array>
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

// Failed logins one connection may make; the third ends it.
constexpr int kMaxFailedLogins = 3;
// A request to sleep 1000 seconds waits 300.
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

}  // namespace

QuenSession::~QuenSession() = default;

// Builds the reply to an opening frame. The configuration is read again on each attempt, so users
// and accounts added while the server runs count at once. The reason for a refusal goes only to
// the log; the client always gets the same "Login refused" text. The password is wiped on every
// path.
std::string QuenSession::login(std::string_view frame) {
  std::string user, password, account;
  bool parsed = quen::parse_login(frame, user, password, account);
  engine::Config cfg;
  std::string why;
  if (!parsed) {
    why = "malformed opening frame";
  } else if (!cfg.load(ctx_.root, why)) {
    log_line("quen: cannot read the configuration: %s", why.c_str());
    why = "configuration unreadable";
  } else {
    auto u = cfg.users.find(user);
    // A missing user costs a hash check too, so its answer takes as long as a wrong password.
    bool ok = engine::verify_password(password, u != cfg.users.end() ? u->second : std::string("$y$j9T$x$x"));
    // Checked in order: user and password first, then that the account exists, its kind, and last
    // a free session place.
    const engine::AccountInfo* acct = cfg.find_account(account);
    if (u == cfg.users.end() || !ok)
      why = u == cfg.users.end() ? "unknown user" : "wrong password";
    else if (acct == nullptr)
      why = "no such account";
    else if (acct->kind != engine::Kind::Quen)
      why = "not a Quen account";
    else if (admit_ && !admit_()) {
      explicit_bzero(password.data(), password.size());
      // A refusal for lack of room ends the connection but does not count as a failed login.
      login_over_ = true;
      log_peer(peer_, "sessions full", "quen (%s): login of %s refused: every session place is taken; closing",
               peer_.c_str(), printable(user).c_str());
      return make_reply(quen::kLoginRefused, "Too many sessions");
    } else {
      explicit_bzero(password.data(), password.size());
      // session_ and tcl_ exist only after a successful login. handle refuses every request until
      // then, and each handler relies on them.
      session_ = std::make_unique<engine::Session>(ctx_.engine, *acct, user);
      // Lets long engine operations stop once the peer has gone; without a hook it answers false.
      session_->set_abandoned([this] { return hung_up_ && hung_up_(); });
      // The check reads the configuration afresh on each call, so the TCL runner accepts only
      // names that are Quen accounts at that moment.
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
  // After the last allowed failure the connection ends: a client may not go on guessing.
  login_over_ = ++failed_logins_ >= kMaxFailedLogins;
  log_peer(peer_, login_over_ ? "failed logins" : "login refused", "quen (%s): login of %s to %s refused: %s%s",
           peer_.c_str(), printable(user).c_str(), printable(account).c_str(), why.c_str(),
           login_over_ ? "; closing after the last failed login allowed" : "");
  return make_reply(quen::kLoginRefused, "Login refused");
}

// The verbs this session answers; handler_for indexes them by verb byte.
const QuenSession::Served QuenSession::kServed[] = {
    {quen::kOpenFile, &QuenSession::open_file},
    {quen::kCloseFile, &QuenSession::close_file},
    {quen::kRead, &QuenSession::read},
    {quen::kReadLocked, &QuenSession::read_locked},
    {quen::kWrite, &QuenSession::write},
    {quen::kWriteKeepLock, &QuenSession::write_keep_lock},
    {quen::kWriteAttribute, &QuenSession::write_attribute},
    {quen::kWriteAttributeKeepLock, &QuenSession::write_attribute_keep_lock},
    {quen::kDeleteItem, &QuenSession::delete_item},
    {quen::kClearFile, &QuenSession::clear_file},
    {quen::kLockFile, &QuenSession::lock_file},
    {quen::kUnlockFile, &QuenSession::unlock_file},
    {quen::kReleaseItem, &QuenSession::release_item},
    {quen::kReleaseAll, &QuenSession::release_all},
    {quen::kSystemValue, &QuenSession::system_value},
    {quen::kOutputConversion, &QuenSession::output_conversion},
    {quen::kInputConversion, &QuenSession::input_conversion},
    {quen::kExecute, &QuenSession::execute},
    {quen::kOpenIndex, &QuenSession::open_index},
    {quen::kIndexKey, &QuenSession::index_key},
    {quen::kOpenList, &QuenSession::open_list},
    {quen::kNextBlock, &QuenSession::next_block},
    {quen::kNextId, &QuenSession::next_id},
    {quen::kCloseList, &QuenSession::close_list},
    {quen::kLoadRule, &QuenSession::load_rule},
    {quen::kCallRule, &QuenSession::call_rule},
};

// The table is built once on first use, and the language makes concurrent first calls wait for it.
// The unsigned char cast keeps bytes above 127 at indexes 128 to 255. Verbs missing from kServed
// map to nullptr.
QuenSession::Handler QuenSession::handler_for(char verb) {
  static const std::array<Handler, 256> table = [] {
    std::array<Handler, 256> t{};
    for (const Served& s : kServed) t[static_cast<unsigned char>(s.verb)] = s.fn;
    return t;
  }();
  return table[static_cast<unsigned char>(verb)];
}

std::string QuenSession::handle(std::string_view request) {
  // Before a successful login every request gets kInvalidCall.
  if (!session_) return make_reply(quen::kInvalidCall);
  quen::Request req;
  // A parse failure returns the parser's own status.
  if (int32_t st = quen::parse_request(request, req); st != quen::kOk) return make_reply(st);
  Handler fn = handler_for(req.verb);
  return fn != nullptr ? (this->*fn)(req.args) : make_reply(quen::kInvalidCall);
}

// ---- files and items ----

std::string QuenSession::open_file(const Args& a) {
  std::string name;
  bool dict = false;
  // quen_resolve_file decides from the name whether the data or the dictionary part is meant.
  if (engine::quen_resolve_file(*session_, a[0], name, dict) != kOk) return make_reply(quen::kFileMissing);
  int32_t h = 0, type = 0;
  if (int32_t st = session_->open_file(dict, name, h, type); st != kOk) return status_reply(st);
  return make_reply(quen::kOk, std::to_string(h));
}

std::string QuenSession::close_file(const Args& a) {
  int32_t h = 0;
  if (!parse_number(a[0], h)) return make_reply(quen::kBadParameters);
  return status_reply(session_->close_file(h));
}

// Reads an item, with engine lock mode 2 when lock is set. An optional third argument picks one
// attribute; 0 or no argument returns the whole item. For "A", AM, "B", AM, "C" the count is 3, so
// attribute 2 returns "B" and attribute 4 returns kEndOfItem. An empty item has no attributes.
std::string QuenSession::read_item(const Args& a, bool lock) {
  int32_t h = 0, code = 0;
  if (!parse_number(a[0], h)) return make_reply(quen::kBadParameters);
  int32_t attr = 0;
  if (a.size() > 2 && (!parse_number(a[2], attr) || attr < 0)) return make_reply(quen::kBadAttribute);
  std::string record;
  int32_t st = session_->read(h, lock ? 2 : 0, a[1], record, code);
  if (st != kOk) return status_reply(st);
  if (attr == 0) return make_reply(quen::kOk, record);
  // Past the item's last attribute is the end of the item.
  size_t count = record.empty() ? 0 : static_cast<size_t>(std::count(record.begin(), record.end(), kAM)) + 1;
  if (static_cast<size_t>(attr) > count) return make_reply(quen::kEndOfItem);
  return make_reply(quen::kOk, engine::extract(record, attr, 0, 0));
}

std::string QuenSession::write_item(const Args& a, int32_t mode) {
  int32_t h = 0, code = 0;
  if (!parse_number(a[0], h)) return make_reply(quen::kBadParameters);
  return status_reply(session_->write(h, mode, a[1], a[2], code));
}

std::string QuenSession::write_attribute_of(const Args& a, int32_t mode) {
  int32_t h = 0, code = 0, attr = 0;
  if (!parse_number(a[0], h)) return make_reply(quen::kBadParameters);
  // Attribute numbers start at 1; 0 or a negative number is refused.
  if (!parse_number(a[2], attr) || attr < 1) return make_reply(quen::kBadAttribute);
  return status_reply(session_->writev(h, mode, attr, a[1], a[3], code));
}

std::string QuenSession::delete_item(const Args& a) {
  int32_t h = 0, code = 0;
  if (!parse_number(a[0], h)) return make_reply(quen::kBadParameters);
  return status_reply(session_->remove(h, 0, a[1], code));
}

std::string QuenSession::clear_file(const Args& a) {
  int32_t h = 0;
  if (!parse_number(a[0], h)) return make_reply(quen::kBadParameters);
  return status_reply(session_->clear_file(h));
}

std::string QuenSession::lock_file(const Args& a) {
  int32_t h = 0, code = 0;
  if (!parse_number(a[0], h)) return make_reply(quen::kBadParameters);
  return status_reply(session_->file_lock(h, code));
}

std::string QuenSession::unlock_file(const Args& a) {
  int32_t h = 0, code = 0;
  if (!parse_number(a[0], h)) return make_reply(quen::kBadParameters);
  return status_reply(session_->file_unlock(h, code));
}

std::string QuenSession::release_item(const Args& a) {
  int32_t h = 0;
  if (!parse_number(a[0], h)) return make_reply(quen::kBadParameters);
  // An empty item id is refused before the engine sees it.
  if (a[1].empty()) return make_reply(quen::kBadParameters);
  return status_reply(session_->release(h, false, a[1]));
}

std::string QuenSession::release_all(const Args&) {
  // The engine's status is not checked; the reply is always kOk.
  session_->release(0, true, "");
  return make_reply(quen::kOk);
}

// ---- indexes ----

std::string QuenSession::open_index(const Args& a) {
  std::string name;
  bool dict = false;
  if (engine::quen_resolve_file(*session_, a[0], name, dict) != kOk) return make_reply(quen::kFileMissing);
  if (dict) return make_reply(quen::kNoIndex);
  engine::IndexDef def;
  std::string field = engine::quen_field(a[1]);
  if (a[1].empty() || engine::find_index(*session_, name, field, def) != kOk || !def.built)
    return make_reply(quen::kNoIndex);
  int32_t h = next_index_++;
  indexes_[h] = Index{name, def.name};
  return make_reply(quen::kOk, std::to_string(h));
}

// Reads the whole index on each call and walks its (key, item id) pairs in key order, the ids of a
// key in stored order. For {"A":[x,y],"B":[z]} the pairs are (A,x,1), (A,y,2), (B,z,1); kKeyNext
// from ("A","x") returns (A,y) with value count 2.
std::string QuenSession::index_key(const Args& a) {
  // letter, index handle, key, item id, value count
  int32_t h = 0, vc = 0;
  if (a[0].size() != 1 || !parse_number(a[1], h) || !parse_number(a[4], vc)) return make_reply(quen::kBadParameters);
  auto it = indexes_.find(h);
  if (it == indexes_.end()) return make_reply(quen::kNoIndex);
  std::map<std::string, std::vector<std::string>> entries;
  std::string why;
  if (int32_t st = engine::index_entries(*session_, it->second.file, it->second.field, entries, why); st != kOk)
    return status_reply(st);
  // Items with an empty key take part in no walk.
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
  auto reply_at = [&](const Pos& p) { return make_reply(quen::kOk, quen::key_entry(*p.key, p.at + 1, id_of(p))); };
  std::string_view key = a[2], id = a[3];
  const auto none = make_reply(quen::kNoIndexId);
  switch (a[0][0]) {
    case quen::kKeyAtOrAfter:
      for (const auto& p : pairs)
        if (!less(p, key, id)) return reply_at(p);
      return none;
    case quen::kKeyNext:
      for (const auto& p : pairs) {
        // An empty key and id start the walk at the first pair.
        if (key.empty() && id.empty()) return reply_at(p);
        if (!less(p, key, id) && !(*p.key == key && id_of(p) == id)) return reply_at(p);
      }
      return none;
    case quen::kKeyPrevious:
      for (auto p = pairs.rbegin(); p != pairs.rend(); ++p)
        if ((key.empty() && id.empty()) || less(*p, key, id)) return reply_at(*p);
      return none;
    case quen::kKeyLast: {
      // The last pair whose key starts with the given key, otherwise the last pair whose key sorts
      // at or before it. With keys "AB", "AC" and "B", key "A" returns the last "AC" pair.
      if (key.empty()) return pairs.empty() ? none : reply_at(pairs.back());
      for (auto p = pairs.rbegin(); p != pairs.rend(); ++p)
        if (p->key->starts_with(key)) return reply_at(*p);
      for (auto p = pairs.rbegin(); p != pairs.rend(); ++p)
        if (*p->key <= key) return reply_at(*p);
      return none;
    }
    case quen::kKeyFirstOf:
      for (const auto& p : pairs)
        if (*p.key == key) return reply_at(p);
      return none;
    case quen::kKeyExactly:
      for (const auto& p : pairs)
        if (*p.key == key && id_of(p) == id) return reply_at(p);
      return none;
    case quen::kKeyIds: {
      // All ids of one key at once, joined by value marks, with their count.
      auto e = entries.find(std::string(key));
      if (e == entries.end()) return none;
      return make_reply(quen::kOk, quen::key_entry(e->first, e->second.size(), join(e->second, quen::kVM)));
    }
    default: return make_reply(quen::kBadParameters);
  }
}

// ---- select lists ----

std::string QuenSession::open_list(const Args& a) {
  int32_t h = 0;
  if (!parse_number(a[0], h)) return make_reply(quen::kBadParameters);
  // Checked before anything is built, so a refused request changes nothing.
  if (lists_.size() >= ctx_.max_select_lists) {
    log_peer(peer_, "too many select lists", "quen (%s): select list refused: %zu open, the most a session may hold",
             peer_.c_str(), lists_.size());
    return make_reply(quen::kTooManyLists);
  }
  List l;
  if (h == quen::kLastSelect) {
    // Takes the list the last TCL command left behind.
    std::vector<std::string> ids = tcl_->take_select();
    l.ids.assign(ids.begin(), ids.end());
  } else {
    // Every item id of the open file, through a scratch list of the session.
    constexpr int32_t kScratch = 10;
    // The session's list 10 is filled and cleared again within this request.
    if (int32_t st = session_->select(h, kScratch); st != kOk) return status_reply(st);
    if (const auto* ids = session_->list(kScratch)) l.ids = *ids;
    session_->clear_select(kScratch);
  }
  int32_t lh = next_list_++;
  lists_[lh] = std::move(l);
  return make_reply(quen::kOk, std::to_string(lh));
}

QuenSession::List* QuenSession::list_of(std::string_view handle) {
  int32_t h = 0;
  if (!parse_number(handle, h)) return nullptr;
  auto it = lists_.find(h);
  return it == lists_.end() ? nullptr : &it->second;
}

// Takes up to kListBlock ids off the front and joins them with attribute marks. The reply that
// empties the list carries kEndOfList together with its ids, including a block of exactly
// kListBlock ids. An already empty list gives kEndOfList with no data.
std::string QuenSession::next_block(const Args& a) {
  List* l = list_of(a[0]);
  if (l == nullptr) return make_reply(quen::kBadParameters);
  auto& ids = l->ids;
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

std::string QuenSession::next_id(const Args& a) {
  List* l = list_of(a[0]);
  if (l == nullptr) return make_reply(quen::kBadParameters);
  // The list stays open after it runs out, until close_list removes it.
  if (l->ids.empty()) return make_reply(quen::kEndOfList);
  std::string id = std::move(l->ids.front());
  l->ids.pop_front();
  return make_reply(quen::kOk, id);
}

std::string QuenSession::close_list(const Args& a) {
  int32_t h = 0;
  // A bad number and an unknown handle both give kBadParameters.
  if (!parse_number(a[0], h) || lists_.erase(h) == 0) return make_reply(quen::kBadParameters);
  return make_reply(quen::kOk);
}

// ---- TCL, rule modules, conversions, system values ----

std::string QuenSession::execute(const Args& a) {
  // The second argument, stacked input, is optional. The reply holds two counted parts: the output
  // lines and the message numbers, each joined by attribute marks.
  engine::QuenTclResult r = tcl_->run(a[0], a.size() > 1 ? a[1] : std::string_view());
  std::vector<std::string> numbers;
  for (int m : r.messages) numbers.push_back(std::to_string(m));
  const std::string parts[] = {join(r.lines, kAM), join(numbers, kAM)};
  return make_reply(quen::kOk, quen::counted<char>(parts));
}

// From "base,BP, MYSUB" the module name is "MYSUB" and the file part "base,BP", trimmed later to
// "BP". A name in the subroutine table gets a new handle. Otherwise, if the named file holds an
// item of that name, the reply is kMainProgram, and if not, kItemMissing.
std::string QuenSession::load_rule(const Args& a) {
  auto table = engine::subroutines();
  // "base,file, name": the module is the last part.
  std::string_view name = a[0];
  size_t comma = name.rfind(',');
  std::string_view file = comma == std::string_view::npos ? std::string_view() : name.substr(0, comma);
  if (comma != std::string_view::npos) name.remove_prefix(comma + 1);
  while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
  for (size_t i = 0; i < table.size(); ++i) {
    if (name == table[i].name) {
      int32_t h = next_rule_++;
      // Holds the table index; the table is fixed, so the index stays valid.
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
      session_->find_file(dict, fname, st) == kOk && session_->get_record(*st, name, rec) == kOk)
    return make_reply(quen::kMainProgram);
  return make_reply(quen::kItemMissing);
}

std::string QuenSession::call_rule(const Args& a) {
  int32_t h = 0;
  if (!parse_number(a[0], h)) return make_reply(quen::kBadParameters);
  auto it = rules_.find(h);
  if (it == rules_.end()) return make_reply(quen::kBadParameters);
  std::vector<std::string> args;
  if (!quen::parse_call(a[1], args)) return make_reply(quen::kBadParameters);
  if (int32_t st = engine::call_subroutine(*session_, engine::subroutines()[it->second].name, args); st != kOk)
    return status_reply(st);
  // The subroutine changes its arguments in place, and all of them are sent back counted.
  return make_reply(quen::kOk, quen::counted<char>(args));
}

std::string QuenSession::conversion(const Args& a, bool output) {
  std::string_view code = a[0], value = a[1];
  // The code is compared case-insensitively.
  if (text::upper(code) == quen::kSleepConversion) {
    // Waits the given seconds, as a client's sleep.
    int32_t secs = 0;
    if (!parse_number(value, secs) || secs < 0) return make_reply(quen::kBadConversion);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(std::min(secs, kMaxSleep));
    // Checks every 50 ms, so a hang-up or a server stop ends the wait within about that time.
    while (std::chrono::steady_clock::now() < until && !(hung_up_ && hung_up_()))
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return make_reply(quen::kOk);
  }
  std::string out;
  // Any status other than kConvOk gives kBadConversion.
  int32_t st = output ? engine::oconv(value, code, out) : engine::iconv(value, code, out);
  if (st != engine::kConvOk) return make_reply(quen::kBadConversion);
  return make_reply(quen::kOk, out);
}

std::string QuenSession::system_value(const Args& a) {
  int32_t n = 0;
  if (!parse_number(a[0], n)) return make_reply(quen::kBadParameters);
  using namespace std::chrono;
  switch (n) {
    // Always "0".
    case quen::kSysStatus: return make_reply(quen::kOk, "0");
    case quen::kSysUserName: return make_reply(quen::kOk, session_->user_name());
    case quen::kSysAccount: return make_reply(quen::kOk, session_->account().name);
    case quen::kSysUserNumber: return make_reply(quen::kOk, std::to_string(session_->user_number()));
    case quen::kSysClockMs: {
      // Milliseconds since local midnight.
      auto now = system_clock::now();
      // Only the sub-second part comes from the system clock; the seconds come from internal_time.
      // With 3600 and 250 ms the reply is 3600250.
      int64_t ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
      return make_reply(quen::kOk, std::to_string(int64_t{engine::internal_time()} * 1000 + ms));
    }
    case quen::kSysDate: return make_reply(quen::kOk, std::to_string(engine::internal_date()));
    default: return make_reply(quen::kBadParameters);
  }
}

}  // namespace devserver::quenfront
