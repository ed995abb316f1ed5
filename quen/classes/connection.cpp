/*
 * Holds the operations of one connection. rsInitialize creates the shared Channel, then the TCL
 * command object, then applies the environment's casing and number formats through that object.
 * Files and select lists are opened by storing their parameters in fields such as file_name and
 * last_command_, which the new object's initializer reads, so those fields are set just before the
 * object is built. Server values arrive either as TCL output picked apart by word position or as
 * channel request payloads.
 */
#include <cmath>

#include "quen/classes/objects.h"

namespace quenclodbc {

namespace {

constexpr char16_t kClass[] = u"clsQuenConnection";

// Turns TCL output into fields: each blank becomes an attribute mark, so extract can pick the n-th
// blank-separated word. Consecutive blanks give empty fields, and those still count as positions.
std::u16string blanks_to_am(std::u16string t) {
  for (auto& c : t)
    if (c == u' ') c = kAM;
  return t;
}

// The value of numeric text, rounded half to even; nullopt when it is not a number.
std::optional<double> numeric(std::u16string_view t) {
  double v = 0;
  if (!au::parse_number(t, &v)) return std::nullopt;
  return v;
}

}  // namespace

Connection::Connection() = default;
Connection::~Connection() = default;

void Connection::rsInitialize(Environment& env) {
  env_ = au::ComPtr<Environment>(&env);
  domain_ = env.domain;
  database_ = env.database;
  wrap(kClass, [&] { return u"rsInitialize " + domain_ + u" " + safe_database(); }, [&] {
    channel_ = std::make_shared<Channel>(domain_, database_);
    channel_->rsInitialize();
    // The TCL object exists only after the channel is open. Each setter below runs a command
    // through it, so this order is required.
    tcl();
    set_casing(env.casing);
    set_decimal(env.decimal);
    set_grouping(env.grouping);
    set_currency(env.currency);
  });
}

// Created on first use and kept until release_tcl. run, brExecute and every setter share this one
// object, so callers read captured and returned right after the command that set them.
TclCommand& Connection::tcl() {
  if (!tcl_) {
    tcl_ = au::ComPtr<TclCommand>::adopt(new TclCommand());
    tcl_->rsInitialize(*this, true);
  }
  return *tcl_;
}

void Connection::release_tcl() { tcl_.reset(); }

std::u16string Connection::run(std::u16string command) {
  TclCommand& t = tcl();
  t.brExecute(au::Variant(std::move(command)), au::Variant::omitted());
  return t.captured;
}

// The format command has three slash-separated slots: currency, grouping, decimal. Each setter
// fills only its own slot; grouping "." sends "SET-NUM-FORMAT /./". The field is assigned after
// run, so if run raises the old value stays.
void Connection::set_currency(std::u16string v) {
  run(u"SET-NUM-FORMAT " + v + u"//");
  currency = std::move(v);
}
void Connection::set_decimal(std::u16string v) {
  run(u"SET-NUM-FORMAT //" + v);
  decimal = std::move(v);
}
void Connection::set_grouping(std::u16string v) {
  run(u"SET-NUM-FORMAT /" + v + u"/");
  grouping = std::move(v);
}
void Connection::set_casing(bool v) {
  // True sends option n and stores casing_mode 0; false sends option f and stores 1.
  run(v ? u"CASE (n" : u"CASE (f");
  casing_mode = v ? 0 : 1;
  casing = v;
}

au::ComPtr<File> Connection::brOpenFile(std::u16string flag, std::u16string name) {
  return wrap(kClass, [&] { return u"brOpenFile " + safe_database() + u" " + name; }, [&] {
    // The name reaches File::rsInitialize through file_name. A flag such as "Dict" is put before
    // the name with one blank; an empty name leaves the flag alone.
    file_name = name.empty() ? flag : flag + u" " + name;
    auto f = au::ComPtr<File>::adopt(new File());
    f->rsInitialize(*this);
    return f;
  });
}

au::ComPtr<File> Connection::brCreateFileEx(std::u16string name, int32_t modulo, int32_t level, bool case_insensitive) {
  std::u16string cmd = u"CREATE-FILE ";
  // Example: name "X", modulo 7, level 3 and case_insensitive false build "CREATE-FILE DATA X 7
  // (s". Level 2 uses DICT instead and sets dict_flag, so the new file opens as a dictionary.
  cmd += level == 2 ? u"DICT " : u"DATA ";
  cmd += name + u" " + number_text(modulo) + u" (";
  if (!case_insensitive) cmd += u"s";
  dict_flag = level == 2 ? u"Dict" : u"";
  run(cmd);
  return brOpenFile(dict_flag, name);
}

au::ComPtr<File> Connection::brCreateFile(std::u16string flag, std::u16string name, int32_t modulo, int32_t modulo2) {
  std::u16string s = flag + u" " + name;
  // Trims blanks at both ends; input made only of blanks is rejected.
  size_t b = s.find_first_not_of(u' '), e = s.find_last_not_of(u' ');
  s = b == std::u16string::npos ? std::u16string() : s.substr(b, e - b + 1);
  if (s.empty()) throw RaiseLibraryError(kInvalidArgument, kClass, u"brCreateFile");
  std::u16string up;
  // The first five characters, folded, detect a dictionary prefix. "DICT " or "D " marks a level-2
  // request and is removed from the name.
  for (char16_t c : s.substr(0, 5)) up += fold(c);
  int level = 3;
  std::u16string rest = s;
  if (up == u"DICT ") {
    level = 2;
    rest = s.substr(5);
  } else if (up.substr(0, 2) == u"D ") {
    level = 2;
    rest = s.substr(2);
  }
  std::u16string dict = rest, data = rest;
  if (size_t c = rest.find(u','); c != std::u16string::npos) {
    dict = rest.substr(0, c);
    data = rest.substr(c + 1);
    // With two commas, as in "A,B,", the data part loses its last character and becomes "B". One
    // character is dropped, not the text after the second comma.
    if (rest.find(u',', c + 1) != std::u16string::npos && !rest.empty()) data = rest.substr(c + 1, rest.size() - c - 2);
  }
  // A dictionary request creates only the dictionary. Otherwise the dictionary is created, then
  // the data file as "dict,data" with modulo2. Each failure is swallowed, so the result is the
  // last file that opened, or empty if neither did.
  if (level == 2) return brCreateFileEx(dict, modulo, 2, true);
  au::ComPtr<File> result;
  try {
    result = brCreateFileEx(dict, modulo, 2, true);
  } catch (const QuenError&) {
  }
  try {
    result = brCreateFileEx(dict + u"," + data, modulo2, 3, true);
  } catch (const QuenError&) {
  }
  return result;
}

au::ComPtr<SelectList> Connection::brOpenSelectList(std::u16string command) {
  return wrap(kClass, [&] { return u"brOpenSelectList " + command; }, [&] {
    last_command_ = command;
    std::u16string out = run(command);
    // The count given to the select list is the word extract returns at position 3 of the
    // command's output.
    std::u16string count = extract(blanks_to_am(out), 3, 0, 0);
    auto l = au::ComPtr<SelectList>::adopt(new SelectList());
    l->rsInitializeConn(*this, count);
    return l;
  });
}

std::u16string Connection::brSystem(int32_t n) {
  return wrap(kClass, [&] { return u"brSystem " + safe_database() + u" " + number_text(n); }, [&] {
    return channel_->request(quen::kSystemValue, {number_text(n)});
  });
}

std::u16string Connection::conversion(quen::Verb verb, std::u16string_view value, std::u16string_view code) {
  const char16_t* word = verb == quen::kInputConversion ? u"brIconv " : u"brOconv ";
  return wrap(kClass, [&] { return word + std::u16string(value) + u" " + std::u16string(code); }, [&] {
    // The conversion code precedes the value in the request.
    return channel_->request(verb, {code, value});
  });
}

void Connection::brExecute(const au::Variant& command, const au::Variant& option) {
  // An omitted command is not recorded, so last_command_ keeps the earlier command.
  if (!command.value().is_omitted()) last_command_ = text_of(command);
  tcl().brExecute(command, option);
}

int32_t Connection::brTime() {
  auto v = numeric(brSystem(quen::kSysClockMs));
  // Example: 12345678 ms gives 12345.678 s, which nearbyint rounds to 12346. Text that is not a
  // number gives 0.
  return v ? static_cast<int32_t>(std::nearbyint(*v / 1000.0)) : 0;
}

int32_t Connection::brDate() {
  std::u16string out = run(u"DATE");
  trim_blanks(out);
  // The date number is the sixth blank-separated word of the trimmed DATE output; a non-number
  // gives 0.
  auto v = numeric(extract(blanks_to_am(out), 6, 0, 0));
  return v ? static_cast<int32_t>(std::nearbyint(*v)) : 0;
}

bool Connection::brCompile(const std::u16string& base, const std::u16string& file, const std::u16string& name) {
  try {
    run(u"COMPILE " + base + u"," + file + u", " + name + u" (o");
    // Success is only a returned code of "241"; a raised error reads as false.
    return tcl().returned == u"241";
  } catch (const QuenError&) {
    return false;
  }
}

bool Connection::brCatalog(const std::u16string& base, const std::u16string& file, const std::u16string& name) {
  try {
    run(u"CATALOG " + base + u"," + file + u", " + name);
    return tcl().returned == u"244";
  } catch (const QuenError&) {
    // Clears the recorded error number, then raises the same error to the caller.
    last_error_number() = 0;
    throw;
  }
}

int32_t Connection::brItemCount(bool exact) {
  std::u16string out = run(exact ? u"COUNT MD" : u"ESTIMATE-COUNT MD");
  // An exact count is the second word of COUNT's output, while ESTIMATE-COUNT output is converted
  // whole. Text that fails conversion raises with the conversion's result code.
  std::u16string t = exact ? extract(blanks_to_am(out), 2, 0, 0) : out;
  int32_t n = 0;
  if (au::HRESULT hr = au::to_i4(au::Variant(t), &n); au::failed(hr)) throw QuenError(hr);
  return n;
}

bool Connection::brUpdateAccount(const std::u16string& account) {
  try {
    // Three commands are joined by attribute marks and sent as one run: log to DM, update the
    // account entry, then log back to this connection's database.
    std::u16string cmd = u"LOGTO DM";
    cmd += kAM;
    cmd += u"UPDATE-MD " + account + u" (n";
    cmd += kAM;
    cmd += u"LOGTO " + safe_database();  // the account is named; the password stays out of commands
    run(cmd);
    return true;
  } catch (const QuenError&) {
    last_error_number() = 0;
    throw;
  }
}

au::ComPtr<DynamicArray> Connection::brSort(const DynamicArray& a) {
  // The copy keeps a's other properties; only its text is replaced.
  auto c = a.copy();
  // An empty array sorts to an empty copy rather than failing.
  c->set_text(sort_elements(a.text()));
  return c;
}

}  // namespace quenclodbc
