// The procedure codes of commands, string and conversion functions, I-types, subroutines, NLS
// and indexes. Each reply has the layout the client library expects: argument 1 the status,
// then the results in the call table's order.
#include "devserver/rpcfront/functions.h"

#include <algorithm>

#include "devserver/engine/conv.h"
#include "devserver/engine/indexes.h"
#include "devserver/engine/itype.h"
#include "devserver/engine/log.h"
#include "devserver/engine/nls.h"
#include "devserver/engine/status.h"
#include "devserver/engine/strings.h"
#include "devserver/engine/subroutines.h"

namespace devserver::front {

namespace {

// Element positions beyond this would make the server pad a result with millions of marks.
constexpr int32_t kMaxPosition = 1 << 20;
// The most arguments a subroutine call may declare. The request must also hold exactly argc + 3
// elements.
constexpr int32_t kMaxSubroutineArgs = 256;

// Each position must lie in -1..kMaxPosition (2^20 = 1048576). For example, -1 and 0 pass, while
// 1048577 or -2 replaces the reply with kBadFieldNumber alone and records that position as the
// reason.
bool positions_ok(Connection& c, Reply& r, std::initializer_list<int32_t> ps) {
  for (int32_t p : ps) {
    if (p > kMaxPosition || p < -1) {
      r.clear();
      r.integer(kBadFieldNumber);
      c.refuse("position " + std::to_string(p) + " is out of range");
      return false;
    }
  }
  return true;
}

// The output travels only with done, more or input. Done also queues a trailer packet of 0, value1
// and value2. The two no-command statuses give a reason, so handle logs them with text.
void command_reply(Connection& c, const engine::CommandResult& res, Reply& r) {
  r.integer(res.status);
  if (res.status == kCommandDone || res.status == kCommandMore || res.status == kCommandInput) r.binary(res.output);
  if (res.status == kCommandDone) c.trailers().push_back(Reply().integer(0).integer(res.value1).integer(res.value2));
  if (res.status == kNoCommand) c.refuse("no command is in progress");
  if (res.status == kNotWaitingForInput) c.refuse("the command is not waiting for input");
}

bool block_ok(Connection& c, Reply& r, int32_t block) {
  // The block size must be 1 to kMaxCommandBlock. A value of 0 or below is refused with
  // kBadRequest before the command processor is touched.
  if (block > 0 && block <= engine::kMaxCommandBlock) return true;
  r.clear();
  r.integer(kBadRequest);
  c.refuse("block size " + std::to_string(block) + " is out of range");
  return false;
}

}  // namespace

// ---- commands ----

void execute(Connection& c, const Request& req, Reply& r) {
  int32_t block = 0;
  std::string_view command;
  // take runs first, so block already holds the sent value when block_ok reads it. After either
  // failure the reply already holds kBadRequest.
  if (!take(c, req, r, block, command) || !block_ok(c, r, block)) return;
  command_reply(c, c.commands().execute(command, block), r);
}

void execute_continue(Connection& c, const Request& req, Reply& r) {
  int32_t block = 0;
  // Carries on the command in progress with a new block size. command_reply then handles the
  // processor's status, including kNoCommand.
  if (!take(c, req, r, block) || !block_ok(c, r, block)) return;
  command_reply(c, c.commands().resume(block), r);
}

void input_reply(Connection& c, const Request& req, Reply& r) {
  std::string_view text;
  int32_t block = 0;
  // Here the text comes before the block size, the reverse of execute's argument order.
  if (!take(c, req, r, text, block) || !block_ok(c, r, block)) return;
  command_reply(c, c.commands().reply(text, block), r);
}

void cancel(Connection& c, const Request&, Reply& r) {
  // The cancel status is the whole reply, and any status other than kOk is logged as no command in
  // progress.
  int32_t st = c.commands().cancel();
  if (st != kOk) c.refuse("no command is in progress");
  r.integer(st);
}

// ---- string and dynamic-array functions ----

void alpha(Connection& c, const Request& req, Reply& r) {
  std::string_view text;
  // This reply has no status field: it is just 1 or 0.
  if (take(c, req, r, text)) r.integer(engine::alpha(text) ? 1 : 0);
}

void convert(Connection& c, const Request& req, Reply& r) {
  std::string_view from, to, text;
  if (take(c, req, r, from, to, text)) r.integer(kOk).binary(engine::convert(from, to, text));
}

void count(Connection& c, const Request& req, Reply& r) {
  std::string_view text, sub;
  if (take(c, req, r, text, sub)) r.integer(kOk).integer(engine::count(text, sub));
}

void dcount(Connection& c, const Request& req, Reply& r) {
  std::string_view text, delim;
  if (take(c, req, r, text, delim)) r.integer(kOk).integer(engine::dcount(text, delim));
}

void extract(Connection& c, const Request& req, Reply& r) {
  int32_t f = 0, v = 0, s = 0;
  std::string_view dyn;
  // No range check on f, v and s here, unlike insert and replace.
  if (take(c, req, r, f, v, s, dyn)) r.integer(kOk).binary(engine::extract(dyn, f, v, s));
}

void field(Connection& c, const Request& req, Reply& r) {
  int32_t occurrence = 0, n = 0, col1 = 0, col2 = 0;
  std::string_view text, delim;
  if (!take(c, req, r, occurrence, n, text, delim)) return;
  // col1 and col2 are filled by engine::field and sent after the text.
  std::string out = engine::field(text, delim, occurrence, n, col1, col2);
  r.integer(kOk).binary(out).integer(col1).integer(col2);
}

void field_store(Connection& c, const Request& req, Reply& r) {
  int32_t start = 0, n = 0;
  std::string_view text, delim, fresh;
  // A negative n is checked as 0, so any negative count passes. start must still lie within
  // -1..2^20.
  if (!take(c, req, r, start, n, text, delim, fresh) || !positions_ok(c, r, {start, n < 0 ? 0 : n})) return;
  r.integer(kOk).binary(engine::field_store(text, delim, start, n, fresh));
}

void fmt(Connection& c, const Request& req, Reply& r) {
  std::string_view text, format;
  if (!take(c, req, r, text, format)) return;
  std::string out;
  bool ok = engine::fmt(text, format, out);
  // The first integer is kOk even for a bad format; the second carries kConvOk or kConvBadCode,
  // then the text.
  r.integer(kOk).integer(ok ? engine::kConvOk : engine::kConvBadCode).binary(out);
}

void iconv(Connection& c, const Request& req, Reply& r) {
  std::string_view text, code;
  if (!take(c, req, r, text, code)) return;
  std::string out;
  int32_t st = engine::iconv(text, code, out);
  // As in fmt, the conversion's own status goes in the second integer, after kOk.
  r.integer(kOk).integer(st).binary(out);
}

void oconv(Connection& c, const Request& req, Reply& r) {
  std::string_view text, code;
  if (!take(c, req, r, text, code)) return;
  std::string out;
  int32_t st = engine::oconv(text, code, out);
  r.integer(kOk).integer(st).binary(out);
}

void insert(Connection& c, const Request& req, Reply& r) {
  int32_t f = 0, v = 0, s = 0;
  std::string_view text, dyn;
  if (take(c, req, r, f, v, s, text, dyn) && positions_ok(c, r, {f, v, s}))
    r.integer(kOk).binary(engine::insert(dyn, f, v, s, text));
}

void replace(Connection& c, const Request& req, Reply& r) {
  int32_t f = 0, v = 0, s = 0;
  std::string_view text, dyn;
  if (take(c, req, r, f, v, s, text, dyn) && positions_ok(c, r, {f, v, s}))
    r.integer(kOk).binary(engine::replace(dyn, f, v, s, text));
}

void str_del(Connection& c, const Request& req, Reply& r) {
  int32_t f = 0, v = 0, s = 0;
  std::string_view dyn;
  if (take(c, req, r, f, v, s, dyn)) r.integer(kOk).binary(engine::remove_element(dyn, f, v, s));
}

void locate(Connection& c, const Request& req, Reply& r) {
  int32_t f = 0, v = 0, s = 0, found = 0, position = 0;
  std::string_view dyn, text, order;
  if (!take(c, req, r, f, v, s, dyn, text, order)) return;
  // A false return is reported as an unacceptable order value with kBadRequest; found and position
  // are sent only on success.
  if (!engine::locate(text, dyn, f, v, s, order, found, position)) {
    r.integer(kBadRequest);
    c.refuse("LOCATE order \"" + printable(std::string(order)) + "\" is not AL, AR, DL or DR");
    return;
  }
  r.integer(kOk).integer(found).integer(position);
}

void lower(Connection& c, const Request& req, Reply& r) {
  std::string_view dyn;
  if (take(c, req, r, dyn)) r.integer(kOk).binary(engine::lower_marks(dyn));
}

void raise(Connection& c, const Request& req, Reply& r) {
  std::string_view dyn;
  if (take(c, req, r, dyn)) r.integer(kOk).binary(engine::raise_marks(dyn));
}

void trim(Connection& c, const Request& req, Reply& r) {
  std::string_view text, ch, option;
  if (!take(c, req, r, text, ch, option)) return;
  std::string out;
  // A false return is reported as a bad option, and the partial out is not sent.
  if (!engine::trim(text, ch, option, out)) {
    r.integer(kBadRequest);
    c.refuse("TRIM option \"" + printable(std::string(option)) + "\" is not one of A B D E F L R T");
    return;
  }
  r.integer(kOk).binary(out);
}

// ---- I-types and TRANS ----

void itype(Connection& c, const Request& req, Reply& r) {
  std::string_view file, id, name;
  if (!take(c, req, r, file, id, name)) return;
  engine::Session& s = c.session();
  std::shared_ptr<engine::Store> data, dict;
  // Both the data file and its dictionary must resolve. The first failing status is sent back
  // unchanged.
  if (int32_t st = s.find_file(false, file, data); st != kOk) {
    r.integer(st);
    return;
  }
  if (int32_t st = s.find_file(true, file, dict); st != kOk) {
    r.integer(st);
    return;
  }
  std::string rec, item_rec;
  int32_t st = s.get_record(*data, id, rec);
  if (st != kOk) {
    r.integer(st);
    return;
  }
  engine::DictItem item;
  // A missing or unparsable dictionary item becomes kITypeError, whatever status get_record gave.
  if (s.get_record(*dict, name, item_rec) != kOk || !engine::parse_dict_item(item_rec, item)) {
    r.integer(kITypeError);
    c.refuse("\"" + printable(std::string(name)) + "\" is not a D- or I-type item of DICT " +
             printable(std::string(file)));
    return;
  }
  // The record is moved into the view, which evaluates the named item against the dictionary.
  engine::RecordView view(s, dict, std::string(id), std::move(rec));
  std::string out, why;
  st = view.value(name, out, why);
  if (st != kOk) {
    c.refuse("I-type " + printable(std::string(name)) + ": " + why);
    r.integer(st);
    return;
  }
  r.integer(kOk).binary(out);
}

void trans(Connection& c, const Request& req, Reply& r) {
  std::string_view file, id, control;
  int32_t fieldno = 0;
  if (!take(c, req, r, file, id, control, fieldno)) return;
  if (control != "C" && control != "N" && control != "X") {
    r.integer(kBadRequest);
    c.refuse("TRANS control code \"" + printable(std::string(control)) + "\" is not C, N or X");
    return;
  }
  engine::Session& s = c.session();
  std::shared_ptr<engine::Store> data;
  if (int32_t st = s.find_file(false, file, data); st != kOk) {
    r.integer(st);
    return;
  }
  std::string rec;
  // An id the store does not accept is handled as a missing record rather than as an error.
  auto k = data->accept(id);
  int32_t st = k ? s.get_record(*data, *k, rec) : kRecordNotFound;
  if (st != kOk && st != kRecordNotFound) {
    r.integer(st);
    return;
  }
  std::string out;
  int32_t code = 0;
  // A missing record gives code 1; control C returns the id, while N and X return an empty string.
  // A found record gives the whole record for fieldno below 0, the id for 0, and field fieldno
  // otherwise. Under N, an empty result becomes the id: field 3 empty gives out = id with code 0.
  if (st == kRecordNotFound) {
    code = 1;
    if (control == "C") out = id;
  } else {
    out = fieldno < 0 ? rec : fieldno == 0 ? std::string(id) : engine::extract(rec, fieldno, 0, 0);
    if (out.empty() && control == "N") out = id;
  }
  r.integer(kOk).integer(code).binary(out);
}

// ---- subroutines ----

void subroutine(Connection& c, const Request& req, Reply& r) {
  int32_t argc = 0;
  std::string_view name;
  if (!take(c, req, r, argc, name)) return;
  // The layout is code, argc, name, then the arguments, so argc 2 needs exactly 5 elements.
  if (argc < 0 || argc > kMaxSubroutineArgs || req.size() != static_cast<size_t>(argc) + 3) {
    r.integer(kBadRequest);
    c.refuse("the argument count does not match the arguments sent");
    return;
  }
  std::vector<std::string> args;
  for (int32_t i = 0; i < argc; ++i) {
    std::string_view a;
    if (!req.bytes(static_cast<size_t>(i) + 3, a)) {
      r.integer(kBadRequest);
      c.refuse("subroutine argument " + std::to_string(i) + " is not a string");
      return;
    }
    args.emplace_back(a);
  }
  int32_t st = engine::call_subroutine(c.session(), name, args);
  if (st != kOk) {
    c.refuse("subroutine \"" + printable(std::string(name)) + "\" with " + std::to_string(argc) +
             " arguments: " + status_text(st));
    r.integer(st);
    return;
  }
  // The arguments are sent back after the status, in the order they came.
  r.integer(kOk);
  for (const auto& a : args) r.binary(a);
}

// ---- NLS ----

bool nls_on(Connection& c, Reply& r) {
  // Gates every NLS procedure on the server-wide nls flag from ServerContext.
  if (c.context().nls) return true;
  r.integer(kNlsOff);
  c.refuse("national language support is switched off");
  return false;
}

void set_map(Connection& c, const Request& req, Reply& r) {
  std::string_view name;
  if (!take(c, req, r, name) || !nls_on(c, r)) return;
  const engine::NlsMap* m = engine::find_map(name);
  if (m == nullptr) {
    c.refuse("no map \"" + printable(std::string(name)) + "\"");
    // An unknown map sends 2 after the status. A found map sends 0 and then each of its marks as a
    // binary.
    r.integer(kUnknownMap).integer(2);
    return;
  }
  c.session().settings().map = m->name;
  r.integer(kOk).integer(0);
  for (auto mark : m->marks) r.binary(mark);
}

void get_map(Connection& c, const Request&, Reply& r) {
  if (nls_on(c, r)) r.integer(kOk).binary(c.session().settings().map);
}

void set_locale(Connection& c, const Request& req, Reply& r) {
  int32_t category = 0;
  std::string_view name;
  if (!take(c, req, r, category, name) || !nls_on(c, r)) return;
  // 0 selects every category, and 1 to kLocaleCategories selects locales[category - 1].
  if (category < 0 || category > engine::kLocaleCategories) {
    r.integer(kBadKey);
    c.refuse("locale category " + std::to_string(category) + " is not 0 to 5");
    return;
  }
  std::string canonical;
  if (!engine::find_locale(name, category, canonical)) {
    r.integer(kUnknownLocale);
    c.refuse("no locale \"" + printable(std::string(name)) + "\" for category " + std::to_string(category));
    return;
  }
  auto& locales = c.session().settings().locales;
  // Category 0 stores the same canonical name in every entry.
  if (category == 0)
    std::fill(locales.begin(), locales.end(), canonical);
  else
    locales[static_cast<size_t>(category) - 1] = canonical;
  r.integer(kOk).integer(0);
}

void get_locale(Connection& c, const Request& req, Reply& r) {
  int32_t category = 0;
  if (!take(c, req, r, category) || !nls_on(c, r)) return;
  const auto& locales = c.session().settings().locales;
  // Category 0 returns all entries joined by field marks: A, B and C become A, field mark, B,
  // field mark, C.
  if (category < 0 || category > engine::kLocaleCategories) {
    r.integer(kBadKey);
    c.refuse("locale category " + std::to_string(category) + " is not 0 to 5");
    return;
  }
  if (category != 0) {
    r.integer(kOk).binary(locales[static_cast<size_t>(category) - 1]);
    return;
  }
  std::string all;
  for (size_t i = 0; i < locales.size(); ++i) {
    if (i != 0) all += engine::kFieldMark;
    all += locales[i];
  }
  r.integer(kOk).binary(all);
}

// ---- indexes ----

void select_index(Connection& c, const Request& req, Reply& r) {
  int32_t h = 0, list = 0, length = 0, code = 0;
  std::string_view name, value;
  if (!take(c, req, r, h, list, name, length, value)) return;
  // A negative length selects everything and passes an empty value instead of the one sent.
  bool all = length < 0;
  int32_t st = engine::select_index(c.session(), h, list, name, all ? std::string_view() : value, all, code);
  r.integer(st).integer(code);
}

void indices(Connection& c, const Request& req, Reply& r) {
  int32_t h = 0, length = 0;
  std::string_view name;
  if (!take(c, req, r, h, length, name)) return;
  std::string out;
  int32_t st = engine::index_info(c.session(), h, name, out);
  r.integer(st);
  // The index text follows only a kOk status.
  if (st == kOk) r.binary(out);
}

}  // namespace devserver::front
