// The procedure codes of files, records, locks, select lists, sequential files, server values,
// queued input and transactions. Each reply has the layout the client library expects:
// argument 1 the status, then the results in the call table's order.
#include <unistd.h>

#include <algorithm>
#include <array>

#include "devserver/engine/status.h"
#include "devserver/rpcfront/dispatch.h"
#include "devserver/rpcfront/functions.h"
#include "zelrpc/procedures.h"

namespace proc = zelrpc::proc;

namespace devserver::front {

namespace {

using engine::Session;

// Host type reported after login: a Unix-like host.
constexpr int32_t kHostType = 1;

// ---- files and records ----

void open_file(Connection& c, const Request& req, Reply& r) {
  // dict arrives as an integer, and any nonzero value opens the file's dictionary. When take fails
  // the handler returns at once and adds nothing more to the reply.
  int32_t dict = 0;
  std::string_view name;
  if (!take(c, req, r, dict, name)) return;
  int32_t handle = 0, type = 0;
  int32_t st = c.session().open_file(dict != 0, name, handle, type);
  // A success reply carries the type before the handle. For example, a status of kOk, type 3 and
  // handle 7 go out as kOk, 3, 7.
  if (st == kOk) {
    r.integer(st).integer(type).integer(handle);
  } else {
    // On failure a single 0 follows the status where type and handle would have been.
    r.integer(st).integer(0);
  }
}

// The reply is only the status that the session returns.
void close_file(Connection& c, const Request& req, Reply& r) {
  int32_t h = 0;
  if (take(c, req, r, h)) r.integer(c.session().close_file(h));
}

void clear_file(Connection& c, const Request& req, Reply& r) {
  int32_t h = 0;
  if (take(c, req, r, h)) r.integer(c.session().clear_file(h));
}

// The code goes out after the status whether or not the lock succeeded, so callers can read why it
// failed.
void file_lock(Connection& c, const Request& req, Reply& r) {
  int32_t h = 0, code = 0;
  if (!take(c, req, r, h)) return;
  int32_t st = c.session().file_lock(h, code);
  r.integer(st).integer(code);
}

void file_unlock(Connection& c, const Request& req, Reply& r) {
  int32_t h = 0, code = 0;
  if (!take(c, req, r, h)) return;
  int32_t st = c.session().file_unlock(h, code);
  r.integer(st).integer(code);
}

// The reply has the same shape as the file locks: status, then code. The mode is passed to the
// session unchanged.
void record_lock(Connection& c, const Request& req, Reply& r) {
  int32_t h = 0, mode = 0, code = 0;
  std::string_view id;
  if (!take(c, req, r, h, mode, id)) return;
  int32_t st = c.session().record_lock(h, mode, id, code);
  r.integer(st).integer(code);
}

// The status and code always go out. The record follows only on kOk, so a failed read is two
// integers long.
void read(Connection& c, const Request& req, Reply& r) {
  int32_t h = 0, mode = 0, code = 0;
  std::string_view id;
  if (!take(c, req, r, h, mode, id)) return;
  std::string record;
  int32_t st = c.session().read(h, mode, id, record, code);
  r.integer(st).integer(code);
  if (st == kOk) r.binary(record);
}

// This works like read but fetches the single field numbered field. The value is appended only
// when the status is kOk.
void readv(Connection& c, const Request& req, Reply& r) {
  int32_t h = 0, mode = 0, field = 0, code = 0;
  std::string_view id;
  if (!take(c, req, r, h, mode, field, id)) return;
  std::string value;
  int32_t st = c.session().readv(h, mode, field, id, value, code);
  r.integer(st).integer(code);
  if (st == kOk) r.binary(value);
}

// The reply is the status and code. No record data is returned.
void remove(Connection& c, const Request& req, Reply& r) {
  int32_t h = 0, mode = 0, code = 0;
  std::string_view id;
  if (!take(c, req, r, h, mode, id)) return;
  int32_t st = c.session().remove(h, mode, id, code);
  r.integer(st).integer(code);
}

// The whole record travels as one string argument after the id.
void write(Connection& c, const Request& req, Reply& r) {
  int32_t h = 0, mode = 0, code = 0;
  std::string_view id, record;
  if (!take(c, req, r, h, mode, id, record)) return;
  int32_t st = c.session().write(h, mode, id, record, code);
  r.integer(st).integer(code);
}

// The reply is the status and code, as for write.
void writev(Connection& c, const Request& req, Reply& r) {
  int32_t h = 0, mode = 0, field = 0, code = 0;
  std::string_view id, value;
  if (!take(c, req, r, h, mode, field, id, value)) return;
  int32_t st = c.session().writev(h, mode, field, id, value, code);
  r.integer(st).integer(code);
}

// Any nonzero all becomes true and is passed to the session along with the id. The reply holds
// only the status.
void release(Connection& c, const Request& req, Reply& r) {
  int32_t h = 0, all = 0;
  std::string_view id;
  if (take(c, req, r, h, all, id)) r.integer(c.session().release(h, all != 0, id));
}

// State and holder are sent even when the status is not kOk, so the reply always has three
// integers.
void record_locked(Connection& c, const Request& req, Reply& r) {
  int32_t h = 0, state = 0, holder = 0;
  std::string_view id;
  if (!take(c, req, r, h, id)) return;
  int32_t st = c.session().record_locked(h, id, state, holder);
  r.integer(st).integer(state).integer(holder);
}

// Three reply shapes are possible. On kOk an integer follows. On kTextResult a string follows
// instead. Any other status goes out alone.
void file_info(Connection& c, const Request& req, Reply& r) {
  int32_t h = 0, key = 0, value = 0;
  if (!take(c, req, r, h, key)) return;
  std::string text;
  int32_t st = c.session().file_info(h, key, value, text);
  if (st == kOk) {
    r.integer(st).integer(value);
  } else if (st == kTextResult) {
    r.integer(st).binary(text);
  } else {
    r.integer(st);
  }
}

// The number passed to the session is n. The reply is the status alone.
void task_lock(Connection& c, const Request& req, Reply& r) {
  int32_t n = 0;
  if (take(c, req, r, n)) r.integer(c.session().task_lock(n));
}

void task_unlock(Connection& c, const Request& req, Reply& r) {
  int32_t n = 0;
  if (take(c, req, r, n)) r.integer(c.session().task_unlock(n));
}

// ---- select lists ----

void select(Connection& c, const Request& req, Reply& r) {
  // Selects from handle h into select list number list. The reply is the status alone.
  int32_t h = 0, list = 0;
  if (take(c, req, r, h, list)) r.integer(c.session().select(h, list));
}

// On kOk the count comes before the id string. On failure the status goes out alone.
void read_list(Connection& c, const Request& req, Reply& r) {
  int32_t list = 0, count = 0;
  if (!take(c, req, r, list)) return;
  std::string ids;
  int32_t st = c.session().read_list(list, ids, count);
  r.integer(st);
  if (st == kOk) r.integer(count).binary(ids);
}

void clear_select(Connection& c, const Request& req, Reply& r) {
  int32_t list = 0;
  if (take(c, req, r, list)) r.integer(c.session().clear_select(list));
}

// Each call returns one id, and only on kOk.
void read_next(Connection& c, const Request& req, Reply& r) {
  int32_t list = 0;
  if (!take(c, req, r, list)) return;
  std::string id;
  int32_t st = c.session().read_next(list, id);
  r.integer(st);
  if (st == kOk) r.binary(id);
}

// Loads the list saved under name into list number list. The reply is the status alone.
void get_list(Connection& c, const Request& req, Reply& r) {
  int32_t list = 0;
  std::string_view name;
  if (take(c, req, r, list, name)) r.integer(c.session().get_list(list, name));
}

// Builds select list number list from the ids string. The reply is the status alone.
void form_list(Connection& c, const Request& req, Reply& r) {
  int32_t list = 0;
  std::string_view ids;
  if (take(c, req, r, list, ids)) r.integer(c.session().form_list(list, ids));
}

// ---- sequential files ----

void open_seq(Connection& c, const Request& req, Reply& r) {
  // Here the strings come before the flag, unlike most handlers. Any nonzero create becomes true.
  std::string_view file, id;
  int32_t create = 0;
  if (!take(c, req, r, file, id, create)) return;
  int32_t handle = 0, code = 0;
  int32_t st = c.session().open_seq(file, id, create != 0, handle, code);
  r.integer(st).integer(code);
  // The handle is appended after the code only on success.
  if (st == kOk) r.integer(handle);
}

void close_seq(Connection& c, const Request& req, Reply& r) {
  int32_t h = 0;
  if (take(c, req, r, h)) r.integer(c.session().close_seq(h));
}

void read_seq(Connection& c, const Request& req, Reply& r) {
  int32_t h = 0, code = 0;
  if (!take(c, req, r, h)) return;
  std::string line;
  int32_t st = c.session().read_seq(h, line, code);
  r.integer(st).integer(code);
  if (st == kOk) r.binary(line);
}

// size is how many bytes to read. Like read_seq, the data follows only on kOk.
void read_blk(Connection& c, const Request& req, Reply& r) {
  int32_t h = 0, size = 0, code = 0;
  if (!take(c, req, r, h, size)) return;
  std::string block;
  int32_t st = c.session().read_blk(h, size, block, code);
  r.integer(st).integer(code);
  if (st == kOk) r.binary(block);
}

void write_seq(Connection& c, const Request& req, Reply& r) {
  int32_t h = 0, code = 0;
  std::string_view line;
  if (!take(c, req, r, h, line)) return;
  int32_t st = c.session().write_seq(h, line, code);
  r.integer(st).integer(code);
}

void write_blk(Connection& c, const Request& req, Reply& r) {
  int32_t h = 0, code = 0;
  std::string_view block;
  if (!take(c, req, r, h, block)) return;
  int32_t st = c.session().write_blk(h, block, code);
  r.integer(st).integer(code);
}

// offset and origin are passed to the session unchanged. The reply is the status alone.
void seek(Connection& c, const Request& req, Reply& r) {
  int32_t h = 0, offset = 0, origin = 0;
  if (take(c, req, r, h, offset, origin)) r.integer(c.session().seek(h, offset, origin));
}

void weof(Connection& c, const Request& req, Reply& r) {
  int32_t h = 0;
  if (take(c, req, r, h)) r.integer(c.session().weof(h));
}

// Sets a timeout of seconds on handle h. The reply is the status alone.
void seq_timeout(Connection& c, const Request& req, Reply& r) {
  int32_t h = 0, seconds = 0;
  if (take(c, req, r, h, seconds)) r.integer(c.session().seq_timeout(h, seconds));
}

// ---- server values, queued input, transactions ----

void get_value(Connection& c, const Request& req, Reply& r) {
  // The value is appended only when the status is kOk.
  int32_t key = 0;
  if (!take(c, req, r, key)) return;
  std::string value;
  int32_t st = c.session().get_value(key, value);
  r.integer(st);
  if (st == kOk) r.binary(value);
}

void set_value(Connection& c, const Request& req, Reply& r) {
  int32_t key = 0;
  std::string_view value;
  if (take(c, req, r, key, value)) r.integer(c.session().set_value(key, value));
}

// These three read no arguments and always report kOk.
void date(Connection&, const Request&, Reply& r) { r.integer(kOk).integer(engine::internal_date()); }
void time(Connection&, const Request&, Reply& r) { r.integer(kOk).integer(engine::internal_time()); }
void time_date(Connection&, const Request&, Reply& r) { r.integer(kOk).binary(engine::time_date()); }

// The text is queued on the session, and the reply is always kOk once take has succeeded.
void data(Connection& c, const Request& req, Reply& r) {
  std::string_view d;
  if (!take(c, req, r, d)) return;
  c.session().queue_input(d);
  r.integer(kOk);
}

// The request is ignored. The queue is cleared, and the reply is kOk.
void clear_data(Connection& c, const Request&, Reply& r) {
  c.session().clear_input();
  r.integer(kOk);
}

// The key selects the session's transaction step. The result goes out even when the status is not
// kOk.
void transaction(Connection& c, const Request& req, Reply& r) {
  int32_t key = 0, result = 0;
  if (!take(c, req, r, key)) return;
  int32_t st = c.session().transaction(key, result);
  r.integer(st).integer(result);
}

// The request is ignored. The reply is kOk, then the info string, then kHostType.
void server_info(Connection& c, const Request&, Reply& r) {
  char host[256] = {};
  // Passing one byte less than the buffer keeps the zeroed last byte, so host stays terminated
  // even when it is cut short. A failing call leaves it empty.
  if (::gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
  // The info string has five values split by field marks: the server word, the account kind, the
  // version, the host name and the service.
  std::string info = "DEVSERVER";
  info += engine::kFieldMark;
  info += c.session().account().kind == engine::Kind::Orvane ? "ORVANE" : "VONDREL";
  info += engine::kFieldMark;
  info += "1.0";
  info += engine::kFieldMark;
  info += host;
  info += engine::kFieldMark;
  info += c.service();
  r.integer(kOk).binary(info).integer(kHostType);
}

// Pairs a procedure code with its handler. Names are added only when the lookup table is built.
struct Served {
  proc::Code code;
  Handler fn;
};

// The entries are in no required order, because handlers() sorts them by code before any lookup.
constexpr Served kHandlers[] = {
    {proc::kAlpha, front::alpha},
    {proc::kConvert, front::convert},
    {proc::kCount, front::count},
    {proc::kDCount, front::dcount},
    {proc::kExecute, front::execute},
    {proc::kExtract, front::extract},
    {proc::kField, front::field},
    {proc::kFieldStore, front::field_store},
    {proc::kFmt, front::fmt},
    {proc::kIConv, front::iconv},
    {proc::kIndices, front::indices},
    {proc::kInsert, front::insert},
    {proc::kIType, front::itype},
    {proc::kLocate, front::locate},
    {proc::kLower, front::lower},
    {proc::kOConv, front::oconv},
    {proc::kRaise, front::raise},
    {proc::kReplace, front::replace},
    {proc::kSelectIndex, front::select_index},
    {proc::kStrDel, front::str_del},
    {proc::kSubCall, front::subroutine},
    {proc::kTrans, front::trans},
    {proc::kTrim, front::trim},
    {proc::kExecuteContinue, front::execute_continue},
    {proc::kInputReply, front::input_reply},
    {proc::kCancel, front::cancel},
    {proc::kSetMap, front::set_map},
    {proc::kGetMap, front::get_map},
    {proc::kSetLocale, front::set_locale},
    {proc::kGetLocale, front::get_locale},
    {proc::kClearData, clear_data},
    {proc::kClearFile, clear_file},
    {proc::kClearSelect, clear_select},
    {proc::kClose, close_file},
    {proc::kCloseSeq, close_seq},
    {proc::kData, data},
    {proc::kDate, date},
    {proc::kDelete, remove},
    {proc::kFileInfo, file_info},
    {proc::kFileLock, file_lock},
    {proc::kFileUnlock, file_unlock},
    {proc::kFormList, form_list},
    {proc::kGetList, get_list},
    {proc::kGetValue, get_value},
    {proc::kLock, task_lock},
    {proc::kOpenSeq, open_seq},
    {proc::kOpen, open_file},
    {proc::kRead, read},
    {proc::kReadBlk, read_blk},
    {proc::kReadList, read_list},
    {proc::kReadNext, read_next},
    {proc::kReadSeq, read_seq},
    {proc::kReadv, readv},
    {proc::kRecordLock, record_lock},
    {proc::kRecordLocked, record_locked},
    {proc::kRelease, release},
    {proc::kSeek, seek},
    {proc::kSelect, select},
    {proc::kSetValue, set_value},
    {proc::kTime, time},
    {proc::kTimeDate, time_date},
    {proc::kTimeOut, seq_timeout},
    {proc::kTransaction, transaction},
    {proc::kUnlock, task_unlock},
    {proc::kWeofSeq, weof},
    {proc::kWrite, write},
    {proc::kWriteBlk, write_blk},
    {proc::kWriteSeq, write_seq},
    {proc::kWritev, writev},
    {proc::kServerInfo, server_info},
};

}  // namespace

// Builds the table once, on first use. C++ runs a function-local static's initialiser only once,
// even under concurrent calls. Each entry gets its name from procedure_name. Sorting by code lets
// find_handler binary-search.
std::span<const HandlerEntry> handlers() {
  static const std::vector<HandlerEntry> sorted = [] {
    std::vector<HandlerEntry> v;
    for (const auto& e : kHandlers) v.push_back({e.code, proc::procedure_name(e.code), e.fn});
    std::sort(v.begin(), v.end(), [](const HandlerEntry& a, const HandlerEntry& b) { return a.code < b.code; });
    return v;
  }();
  return sorted;
}

// Binary search over the sorted table. With codes 1, 3 and 5, looking up 4 lands on 5, which does
// not match, so the result is nullptr. Looking up 6 runs off the end and also yields nullptr.
const HandlerEntry* find_handler(int32_t code) {
  auto t = handlers();
  auto it = std::lower_bound(t.begin(), t.end(), code, [](const HandlerEntry& e, int32_t c) { return e.code < c; });
  return it != t.end() && it->code == code ? &*it : nullptr;
}

}  // namespace devserver::front
