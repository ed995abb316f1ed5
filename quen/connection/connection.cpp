/*
 * Implements the connection object, which copies the domain and database from an Environment,
 * opens a Channel for direct protocol requests, and keeps one internal TclCommand, built on first
 * use, through which run() sends command text and reads back the captured output. The
 * number-format and casing setters, file creation, select lists, dates and item counts are all
 * built as command text for run(). System values, conversions and lock release go through the
 * channel instead. rsInitialize must come first, since it creates the channel and applies the
 * environment's settings. interface_info maps the dispatch ids onto these methods.
 */
#include "quen/connection/connection.h"

#include <cmath>

#include "quen/command/tcl_command.h"
#include "quen/common/members.h"
#include "quen/dynarray/dynamic_array.h"
#include "quen/environment/environment.h"
#include "quen/file/file.h"
#include "quen/selectlist/select_list.h"

namespace quenclodbc {

namespace {

// Class name handed to every wrap call and error raised from this file.
constexpr char16_t kClass[] = u"clsQuenConnection";

// Turns every blank into an AM so extract can pick the nth word of command output; runs of blanks
// are not merged, so two blanks in a row leave an empty field between them.
std::u16string blanks_to_am(std::u16string t) {
  for (auto& c : t)
    if (c == u' ') c = kAM;
  return t;
}

// The value of numeric text, rounded half to even; nullopt when it is not a number.
std::optional<double> numeric(std::u16string_view t) {
  double v = 0;
  // Text that au::parse_number rejects gives nullopt, and the callers in this file then report 0.
  if (!au::parse_number(t, &v)) return std::nullopt;
  return v;
}

}  // namespace

Connection::Connection() = default;
Connection::~Connection() = default;

// Domain and database are copied before wrap because its description lambda reads them even if the
// body fails.
void Connection::rsInitialize(Environment& env) {
  env_ = au::ComPtr<Environment>(&env);
  domain_ = env.domain;
  database_ = env.database;
  wrap(
      kClass, [&] { return u"rsInitialize " + domain_ + u" " + safe_database(); },
      [&] {
        // Order matters: the channel exists before tcl() builds the internal command, and the four
        // setters then run SET-NUM-FORMAT and CASE commands so the server and the public fields
        // both hold the environment's settings.
        channel_ = std::make_shared<Channel>(domain_, database_);
        channel_->rsInitialize();
        tcl();
        set_casing(env.casing);
        set_decimal(env.decimal);
        set_grouping(env.grouping);
        set_currency(env.currency);
      });
}

// Created on first use and kept until release_tcl(); the internal command is given the connection
// with true.
TclCommand& Connection::tcl() {
  if (!tcl_) {
    tcl_ = au::ComPtr<TclCommand>::adopt(new TclCommand());
    tcl_->rsInitialize(*this, true);
  }
  return *tcl_;
}

void Connection::release_tcl() { tcl_.reset(); }

// The result is the captured text of this command alone, read from the shared internal command
// right after brExecute returns.
std::u16string Connection::run(std::u16string command) {
  TclCommand& t = tcl();
  t.brExecute(au::Variant(std::move(command)), au::Variant::omitted());
  return t.captured;
}

// The three format setters place their text in different slots between the slashes: currency
// first, grouping second, decimal third, so set_decimal(",") sends "SET-NUM-FORMAT //,". Each
// field is assigned only after run returns, so a failing command leaves the old value.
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
// true sends "CASE (n" and sets casing_mode to 0, false sends "CASE (f" and mode 1, matching the
// defaults casing = false and casing_mode = 1.
void Connection::set_casing(bool v) {
  run(v ? u"CASE (n" : u"CASE (f");
  casing_mode = v ? 0 : 1;
  casing = v;
}

au::ComPtr<File> Connection::brOpenFile(std::u16string flag, std::u16string name) {
  return wrap(
      kClass, [&] { return u"brOpenFile " + safe_database() + u" " + name; },
      [&] {
        // file_name is set before File::rsInitialize is given the connection, and brFileName
        // reports it afterwards. An empty name leaves just the flag, while flag "Dict" with name
        // "CUST" gives "Dict CUST".
        file_name = name.empty() ? flag : flag + u" " + name;
        auto f = au::ComPtr<File>::adopt(new File());
        f->rsInitialize(*this);
        return f;
      });
}

// Example: name "CUST", modulo 7, level 2 and case_insensitive true send "CREATE-FILE DICT CUST 7
// (". With case_insensitive false, "s" follows the bracket. Any level other than 2 creates DATA.
au::ComPtr<File> Connection::brCreateFileEx(std::u16string name, int32_t modulo, int32_t level, bool case_insensitive) {
  std::u16string cmd = u"CREATE-FILE ";
  cmd += level == 2 ? u"DICT " : u"DATA ";
  cmd += name + u" " + number_text(modulo) + u" (";
  if (!case_insensitive) cmd += u"s";
  // dict_flag is left for brDictFlag and reused to reopen what was just created.
  dict_flag = level == 2 ? u"Dict" : u"";
  run(cmd);
  return brOpenFile(dict_flag, name);
}

au::ComPtr<File> Connection::brCreateFile(std::u16string flag, std::u16string name, int32_t modulo, int32_t modulo2) {
  std::u16string s = flag + u" " + name;
  // Flag and name are joined, then trimmed of outer blanks. An all-blank result raises
  // kInvalidArgument.
  size_t b = s.find_first_not_of(u' '), e = s.find_last_not_of(u' ');
  s = b == std::u16string::npos ? std::u16string() : s.substr(b, e - b + 1);
  if (s.empty()) throw RaiseLibraryError(kInvalidArgument, kClass, u"brCreateFile");
  std::u16string up;
  // Only the first five characters are folded to upper case, so "dict x" and "D x" both select the
  // dictionary level and drop their prefix.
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
  // Without a comma, dict and data are both the whole rest, so "CUST" creates DICT CUST and then
  // DATA "CUST,CUST".
  if (size_t c = rest.find(u','); c != std::u16string::npos) {
    dict = rest.substr(0, c);
    data = rest.substr(c + 1);
    if (rest.find(u',', c + 1) != std::u16string::npos && !rest.empty()) data = rest.substr(c + 1, rest.size() - c - 2);
  }
  // A dictionary-only request lets its errors propagate.
  if (level == 2) return brCreateFileEx(dict, modulo, 2, true);
  au::ComPtr<File> result;
  // For a full file, each of the two attempts swallows its QuenError. The result comes from the
  // last one that succeeded, and it is empty when both fail.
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
  return wrap(
      kClass, [&] { return u"brOpenSelectList " + command; },
      [&] {
        // Recorded before the command runs, so it holds the command even when run throws.
        last_command_ = command;
        std::u16string out = run(command);
        // The third blank-separated field of the output is passed to the new list as its count
        // text. Leading blanks shift which word that is.
        std::u16string count = extract(blanks_to_am(out), 3, 0, 0);
        auto l = au::ComPtr<SelectList>::adopt(new SelectList());
        l->rsInitializeConn(*this, count);
        return l;
      });
}

// The number travels as text in a kSystemValue request. The reply text is returned unchanged.
std::u16string Connection::brSystem(int32_t n) {
  return wrap(
      kClass, [&] { return u"brSystem " + safe_database() + u" " + number_text(n); },
      [&] { return channel_->request(quen::kSystemValue, {number_text(n)}); });
}

// brIconv or brOconv names the call in the wrap description. The request itself carries the code
// before the value.
std::u16string Connection::conversion(quen::Verb verb, std::u16string_view value, std::u16string_view code) {
  const char16_t* word = verb == quen::kInputConversion ? u"brIconv " : u"brOconv ";
  return wrap(
      kClass, [&] { return word + std::u16string(value) + u" " + std::u16string(code); },
      [&] {
        return channel_->request(verb, {code, value});
      });
}

// An omitted command keeps the previous last_command_ and still runs through the internal command.
void Connection::brExecute(const au::Variant& command, const au::Variant& option) {
  if (!command.value().is_omitted()) last_command_ = text_of(command);
  tcl().brExecute(command, option);
}

int32_t Connection::brTime() {
  auto v = numeric(brSystem(quen::kSysClockMs));
  // The clock value in milliseconds is divided by 1000 and rounded with nearbyint, so 12345678
  // gives 12346. Non-numeric replies give 0.
  return v ? static_cast<int32_t>(std::nearbyint(*v / 1000.0)) : 0;
}

int32_t Connection::brDate() {
  std::u16string out = run(u"DATE");
  // trim_blanks collapses runs of blanks, so after the AM conversion field 6 is exactly the sixth
  // word of the DATE output.
  trim_blanks(out);
  auto v = numeric(extract(blanks_to_am(out), 6, 0, 0));
  return v ? static_cast<int32_t>(std::nearbyint(*v)) : 0;
}

bool Connection::brCompile(const std::u16string& base, const std::u16string& file, const std::u16string& name) {
  try {
    run(u"COMPILE " + base + u"," + file + u", " + name + u" (o");
    // Success is only an exact returned text of "241". Any QuenError from the command yields false
    // rather than an exception.
    return tcl().returned == u"241";
  } catch (const QuenError&) {
    return false;
  }
}

bool Connection::brCatalog(const std::u16string& base, const std::u16string& file, const std::u16string& name) {
  try {
    run(u"CATALOG " + base + u"," + file + u", " + name);
    // Success is only an exact returned text of "244". On a QuenError, last_error_number() is
    // reset to 0 before the error is rethrown.
    return tcl().returned == u"244";
  } catch (const QuenError&) {
    last_error_number() = 0;
    throw;
  }
}

int32_t Connection::brItemCount(bool exact) {
  std::u16string out = run(exact ? u"COUNT MD" : u"ESTIMATE-COUNT MD");
  // The exact count is the second word of the COUNT output. The estimate uses the whole output.
  std::u16string t = exact ? extract(blanks_to_am(out), 2, 0, 0) : out;
  int32_t n = 0;
  // Text that au::to_i4 cannot convert is thrown as a QuenError carrying its HRESULT.
  if (au::HRESULT hr = au::to_i4(au::Variant(t), &n); au::failed(hr)) throw QuenError(hr);
  return n;
}

// Three commands joined by AMs go in one run: log to DM, update the MD entry of the account, then
// log back to the connection's own database. The method returns true or throws, never false.
bool Connection::brUpdateAccount(const std::u16string& account) {
  try {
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

// The copy keeps whatever else the array carries, and only its text is replaced by the sorted
// elements.
au::ComPtr<DynamicArray> Connection::brSort(const DynamicArray& a) {
  auto c = a.copy();
  // An empty array sorts to an empty copy rather than failing.
  c->set_text(sort_elements(a.text()));
  return c;
}

// The member table, in the order clients and the type library know it.
using namespace members;

namespace {
// The protocol's sleep conversion as the library's text.
const std::u16string kSleepCode(quen::kSleepConversion.begin(), quen::kSleepConversion.end());
}  // namespace

// The table is built once, on the first call, as a function-local static, so every call returns
// the same table.
const au::InterfaceInfo& Connection::interface_info() {
  using Self = Connection;
  // Each QM entry gives name, dispatch id, kind, parameters, result type, help text and body, with
  // self the connection, a the arguments and r the result. A property's get and put share one id,
  // and HANDLE and IS_ODBC take ids 20 and 42. The brClose members only set their by-reference
  // argument to nothing, and brSelectDict ignores its File. brOpenRuleModule sets rule_name_ to
  // "base," then "file, " then the name, each part only when given. brCreateFile's Modulo2
  // defaults to Modulo, and brSleep runs nothing unless Seconds is numeric.
  static const au::InterfaceInfo info(kIidConnection, u"clsQuenConnection", u"One open Quen data source", {
    QM(u"brCurrency", 1, kGet, PS(), VT_BSTR, u"The currency sign", r = Variant(self.currency);),
        QM(u"brCurrency", 1, kPut, PS(), VT_BSTR, u"The currency sign", self.set_currency(a[0].text());),
        QM(u"brDecimal", 2, kGet, PS(), VT_BSTR, u"The decimal separator", r = Variant(self.decimal);),
        QM(u"brDecimal", 2, kPut, PS(), VT_BSTR, u"The decimal separator", self.set_decimal(a[0].text());),
        QM(u"brGrouping", 3, kGet, PS(), VT_BSTR, u"The grouping separator", r = Variant(self.grouping);),
        QM(u"brGrouping", 3, kPut, PS(), VT_BSTR, u"The grouping separator", self.set_grouping(a[0].text());),
        QM(u"brCasing", 4, kGet, PS(), VT_BOOL, u"Case-sensitive comparisons", r = Variant(self.casing);),
        QM(u"brCasing", 4, kPut, PS(), VT_BOOL, u"Case-sensitive comparisons", self.set_casing(a[0].boolean());),
        QM(u"brName", 5, kGet, PS(), VT_BSTR, u"Domain and data source",
           r = Variant(self.domain() + u" " + self.database());),
        QM(u"brDomain", 6, kGet, PS(), VT_BSTR, u"The domain", r = Variant(self.domain());),
        QM(u"brDatabase", 7, kGet, PS(), VT_BSTR, u"The data source", r = Variant(self.database());),
        QM(u"brOpenFile", 8, kMethod, PS(in(u"DictFlag", VT_BSTR), opt(u"FileName", VT_BSTR)), VT_DISPATCH,
           u"Opens a file", r = obj(self.brOpenFile(a[0].text(), opt_text(a, 1)));),
        QM(u"brCloseFile", 9, kMethod, PS(ref(u"File")), VT_EMPTY, u"Drops a file", a[0].value() = nothing();),
        QM(u"brOpenTclCommand", 10, kMethod, PS(in(u"Command", VT_BSTR)), VT_DISPATCH, u"A TCL command object",
           std::u16string c = a[0].text();
           r = obj(wrap(
               u"clsQuenConnection", [&] { return u"brOpenTclCommand " + c; },
               [&] {
                 // The command is only recorded here. A separate TclCommand is given the
                 // connection with false, where the internal one gets true.
                 self.set_last_command(c);
                 auto t = au::ComPtr<TclCommand>::adopt(new TclCommand());
                 t->rsInitialize(self, false);
                 return t;
               }));),
        QM(u"brCloseTclCommand", 11, kMethod, PS(ref(u"TclCommand")), VT_EMPTY, u"Drops a TCL command",
           a[0].value() = nothing();),
        QM(u"brOpenRuleModule", 12, kMethod,
           PS(in(u"Name", VT_BSTR), opt(u"RuleFile", VT_BSTR), opt(u"RuleBase", VT_BSTR)), VT_DISPATCH,
           u"A rule module object", std::u16string q;
           if (!a.omitted(2)) q = a[2].text() + u","; if (!a.omitted(1)) q += a[1].text() + u", ";
           self.rule_name_ = q + a[0].text(); auto m = au::ComPtr<RuleModule>::adopt(new RuleModule()); m->rsLoad(self);
           r = obj(m);),
        QM(u"brCloseRuleModule", 13, kMethod, PS(ref(u"RuleModule")), VT_EMPTY, u"Drops a rule module",
           a[0].value() = nothing();),
        QM(u"brOpenSelectList", 14, kMethod, PS(in(u"Command", VT_BSTR)), VT_DISPATCH, u"Runs a select command",
           r = obj(self.brOpenSelectList(a[0].text()));),
        QM(u"brCloseSelectList", 15, kMethod, PS(ref(u"SelectList")), VT_EMPTY, u"Drops a select list",
           a[0].value() = nothing();),
        QM(u"brSystem", 16, kMethod, PS(in(u"Number", VT_I4)), VT_BSTR, u"A system value",
           r = Variant(self.brSystem(a[0].i4()));),
        QM(u"brIconv", 17, kMethod, PS(in(u"Value", VT_BSTR), in(u"Code", VT_BSTR)), VT_BSTR, u"Input conversion",
           r = Variant(self.conversion(quen::kInputConversion, a[0].text(), a[1].text()));),
        QM(u"brOconv", 18, kMethod, PS(in(u"Value", VT_BSTR), in(u"Code", VT_BSTR)), VT_BSTR, u"Output conversion",
           r = Variant(self.conversion(quen::kOutputConversion, a[0].text(), a[1].text()));),
        QM(u"brRelease", 19, kMethod, PS(), VT_EMPTY, u"Releases every lock of the connection",
           wrap(
               u"clsQuenConnection", [&] { return u"brRelease " + self.safe_database(); },
               [&] { self.channel()->request(quen::kReleaseAll, {}); });),
        HANDLE(20),
        QM(u"brUniqueId", 21, kMethod, PS(), VT_BSTR, u"A new unique text", r = Variant(Environment::brUniqueId());),
        QM(u"brFileName", 22, kGet, PS(), VT_BSTR, u"The last file name", r = Variant(self.file_name);),
        QM(u"brTime", 23, kGet, PS(), VT_I4, u"Server time in seconds", r = Variant(self.brTime());),
        QM(u"brTimeDate", 24, kGet, PS(), VT_BSTR, u"Server time and date", r = Variant(self.run(u"TIME"));),
        QM(u"brStatus", 25, kGet, PS(), VT_BSTR, u"System value 0", r = Variant(self.brSystem(0));),
        QM(u"brSleep", 26, kMethod, PS(ref(u"Seconds")), VT_EMPTY, u"Sleeps on the server",
           if (au::is_numeric(a[0].value())) self.conversion(quen::kOutputConversion, text_of(a[0]), kSleepCode);),
        QM(u"brSelect", 27, kMethod, PS(), VT_DISPATCH, u"The account's files",
           r = obj(self.brOpenSelectList(u"SELECT MD WITH A1 = D"));),
        QM(u"brExecute", 28, kMethod, PS(opt(u"Command"), opt(u"Results")), VT_EMPTY, u"Runs a TCL command",
           self.brExecute(a.omitted(0) ? Variant::omitted() : a[0], a.omitted(1) ? Variant::omitted() : a[1]);),
        QM(u"brCapturing", 29, kGet, PS(), VT_DISPATCH, u"Captured output of the last command",
           r = obj(self.tcl().array_of(self.tcl().captured));),
        QM(u"brReturning", 30, kGet, PS(), VT_DISPATCH, u"Returned messages of the last command",
           r = obj(self.tcl().array_of(self.tcl().returned));),
        QM(u"brDictFlag", 31, kGet, PS(), VT_BSTR, u"The dictionary flag", r = Variant(self.dict_flag);),
        QM(u"brDate", 32, kGet, PS(), VT_I4, u"Server date as a day number", r = Variant(self.brDate());),
        QM(u"brCompile", 33, kMethod, PS(in(u"RuleBase", VT_BSTR), in(u"RuleFile", VT_BSTR), in(u"RuleName", VT_BSTR)),
           VT_BOOL, u"Compiles a program", r = Variant(self.brCompile(a[0].text(), a[1].text(), a[2].text()));),
        QM(u"brCreateFile", 34, kMethod,
           PS(in(u"DictFlag", VT_BSTR), in(u"FileName", VT_BSTR), in(u"Modulo", VT_I4), opt(u"Modulo2", VT_I4),
              opt(u"FrameSize", VT_I4)),
           VT_DISPATCH, u"Creates a file", int32_t m = a[2].i4();
           r = obj(self.brCreateFile(a[0].text(), a[1].text(), m, opt_long(a, 3, m)));),
        QM(u"brCreateFileEx", 35, kMethod,
           PS(in(u"FileName", VT_BSTR), in(u"Modulo", VT_I4), in(u"FileLevel", VT_I4), opt(u"FullPath"),
              opt(u"ServerId"), opt(u"CaseInsensitive"), opt(u"FrameSize"), opt(u"FileType")),
           VT_DISPATCH, u"Creates a file level",
           r = obj(self.brCreateFileEx(a[0].text(), a[1].i4(), a[2].i4(), opt_bool(a, 5, true)));),
        QM(u"brDeleteFile", 36, kMethod, PS(in(u"FileName", VT_BSTR), opt(u"Always")), VT_EMPTY, u"Deletes a file",
           self.run(u"DELETE-FILE " + a[0].text() + (opt_bool(a, 1, false) ? u" (u" : u""));),
        QM(u"brOpenFileEx", 37, kMethod, PS(in(u"FileName", VT_BSTR), opt(u"FileLevel")), VT_DISPATCH,
           u"Opens a file level", r = obj(self.brOpenFile(opt_long(a, 1, 3) == 2 ? u"Dict" : u"", a[0].text()));),
        QM(u"brSelectDict", 38, kMethod, PS(ref(u"File")), VT_DISPATCH, u"The account's dictionaries",
           r = obj(self.brOpenSelectList(u"SELECT MD WITH A1 = D]"));),
        QM(u"brItemCount", 39, kMethod, PS(opt(u"Exact"), opt(u"Flag")), VT_I4, u"Items of the master dictionary",
           r = Variant(self.brItemCount(opt_bool(a, 0, false)));),
        QM(u"brSort", 40, kMethod, PS(ref(u"DynamicArray")), VT_DISPATCH, u"A sorted copy of an array",
           r = obj(self.brSort(need<DynamicArray>(a[0])));),
        QM(u"brData", 41, kMethod, PS(ref(u"Data")), VT_EMPTY, u"Stacks input for the next command",
           self.tcl().brData(text_of(a[0]));),
        IS_ODBC(42),
        QM(u"brCatalog", 43, kMethod, PS(in(u"RuleBase", VT_BSTR), in(u"RuleFile", VT_BSTR), in(u"RuleName", VT_BSTR)),
           VT_BOOL, u"Catalogs a program", r = Variant(self.brCatalog(a[0].text(), a[1].text(), a[2].text()));),
        QM(u"brUpdateAccount", 44, kMethod, PS(ref(u"Account")), VT_BOOL, u"Updates the account's MD",
           r = Variant(self.brUpdateAccount(text_of(a[0])));),
  });
  return info;
}

}  // namespace quenclodbc
