// The member tables of the library's interfaces, in the order clients and the type library
// know them. Handlers convert arguments and leave the work to the classes.
#include <cmath>

#include "quen/classes/about.h"
#include "quen/classes/objects.h"

namespace quenclodbc {

namespace {

using au::kGet;
using au::kMethod;
using au::kPut;
using au::Variant;
using au::VT_BOOL;
using au::VT_BSTR;
using au::VT_DISPATCH;
using au::VT_EMPTY;
using au::VT_I2;
using au::VT_I4;
using au::VT_VARIANT;

// Describes a required parameter with no flags. The type defaults to VT_VARIANT, so a table entry
// such as in(u"Domain", VT_BSTR) reads as a name and a type, while in(u"Operation") leaves the
// type open. The three helpers below differ from this one only in their flag bits.
au::ParamInfo in(const char16_t* n, uint16_t t = VT_VARIANT) { return {n, t, 0}; }
// Describes an optional parameter. Handlers must test a.omitted(i) before reading such a slot,
// either directly or through opt_long, opt_bool and opt_text below.
au::ParamInfo opt(const char16_t* n, uint16_t t = VT_VARIANT) { return {n, t, au::kOptional}; }
// Describes a by-reference parameter, always typed VT_VARIANT. Handlers can write results back
// through a[i].value(), as the locate methods do with Position and the close methods do with the
// object variable.
au::ParamInfo ref(const char16_t* n) { return {n, VT_VARIANT, au::kByRef}; }
// Combines kByRef with kOptional. A handler may write such a slot back only after a.omitted(i)
// says it was supplied, which is the check give_id and brError make.
au::ParamInfo optref(const char16_t* n) { return {n, VT_VARIANT, au::kByRef | au::kOptional}; }

// Returns a class object to the caller as a dispatch Variant. The static_cast picks the IDispatch
// base, so only types derived from au::IDispatch compile here.
template <class T>
Variant obj(const au::ComPtr<T>& p) {
  // The Variant is built from the raw pointer that p.get() returns, while the ComPtr keeps its own
  // reference until it goes out of scope.
  return Variant(static_cast<au::IDispatch*>(p.get()));
}
// Gives a dispatch Variant holding a null pointer rather than an empty Variant, so a caller's
// object variable becomes a null object. brCloseConnection treats this value exactly like an empty
// one.
Variant nothing() { return Variant(static_cast<au::IDispatch*>(nullptr)); }

// The protocol's sleep conversion as the library's text.
const std::u16string kSleepCode(quen::kSleepConversion.begin(), quen::kSleepConversion.end());

// Turns a dispatch argument into a reference to this library's class T. Handlers use it for
// arguments that must be a DynamicArray or a Connection.
template <class T>
T& need(const Variant& v) {
  T* o = object_of<T>(v);
  // A null result becomes kTypeMismatch, so callers receive a reference and never test for null.
  // The throw happens inside the guarded body of the calling handler.
  if (o == nullptr) throw QuenError(kTypeMismatch);
  return *o;
}

// Reads an optional integer: an omitted slot gives dflt, and any other slot goes through long_of.
// For example, brExtractStr called with only amc = 3 calls extract_str(3, 0, 0).
int32_t opt_long(au::Args& a, size_t i, int32_t dflt) { return a.omitted(i) ? dflt : long_of(a[i]); }
// Reads an optional boolean the same way. For example, brDeleteFile with Always omitted gets false
// and sends DELETE-FILE without the " (u" suffix.
bool opt_bool(au::Args& a, size_t i, bool dflt) { return a.omitted(i) ? dflt : bool_of(a[i]); }
// An omitted slot gives an empty string. For example, brOpenFile called with only DictFlag
// receives an empty file name.
std::u16string opt_text(au::Args& a, size_t i) { return a.omitted(i) ? std::u16string() : text_of(a[i]); }

}  // namespace

// Packs the parameter descriptions into a vector. PS() gives an empty list, which property getters
// and putters use.
#define PS(...) std::vector<au::ParamInfo>{__VA_ARGS__}
// Builds a MemberInfo whose handler is a lambda around the trailing body. The body is taken as
// __VA_ARGS__, so statements containing commas pass through whole. Self must already name the
// class: each interface_info function declares it with a using before its table. The body runs
// through guarded, and the handler returns the HRESULT that guarded gives back. The (void) casts
// and [[maybe_unused]] keep warnings quiet for bodies that touch none of self, a and r, such as
// the empty puts of RuleModule.
#define QM(name, id, kind, params, type, help, ...)                                                     \
  au::MemberInfo {                                                                                      \
    name, id, kind, params, type, help, [](au::IDispatch& d_, au::Args& a, Variant& r) -> au::HRESULT { \
      [[maybe_unused]] Self& self = static_cast<Self&>(d_);                                             \
      (void)a;                                                                                          \
      (void)r;                                                                                          \
      return guarded([&] { __VA_ARGS__ });                                                              \
    }                                                                                                   \
  }
// Expands to two entries, a getter and a putter, sharing one name and one dispatch id. Both read
// and write the field directly with no setter. The putter takes the assigned value from a[0] even
// though its parameter list is empty.
#define TEXT_PROP(name, id, field, help)                                                  \
  QM(name, id, kGet, PS(), VT_BSTR, help, r = Variant(self.field);),                      \
      QM(name, id, kPut, PS(), VT_BSTR, help, self.field = a[0].text();)
// A constant true getter. It is placed in every table here except those of Environment and
// GlobalConstant.
#define IS_ODBC(id) QM(u"brIsODBC", id, kGet, PS(), VT_BOOL, u"True: the library reaches Quen through ODBC", r = Variant(true);)
// Returns handle() as text. RuleModule writes its own brHandle entry typed VT_VARIANT instead of
// using this one.
#define HANDLE(id) QM(u"brHandle", id, kGet, PS(), VT_BSTR, u"The object's handle", r = Variant(self.handle());)

// The table lives in a function-local static, which is built once on the first call. C++ makes
// that first construction thread-safe, and every later call returns the same table. The get and
// put entries of a property share one dispatch id, and the kind field tells them apart.
const au::InterfaceInfo& Environment::interface_info() {
  using Self = Environment;
  // Unlike Connection, the three separators here use TEXT_PROP and so bypass any setter, while
  // brCasing goes through set_casing. brError returns the thread's last error number and also
  // copies it into ErrorNumber when the caller passes that argument.
  static const au::InterfaceInfo info(
      kIidEnvironment, u"_clsQuenEnvironment", u"The root object: settings and connections",
      {
          TEXT_PROP(u"brCurrency", 1, currency, u"The currency sign"),
          TEXT_PROP(u"brDecimal", 2, decimal, u"The decimal separator"),
          TEXT_PROP(u"brGrouping", 3, grouping, u"The grouping separator"),
          QM(u"brCasing", 4, kGet, PS(), VT_BOOL, u"Case-sensitive comparisons", r = Variant(self.casing);),
          QM(u"brCasing", 4, kPut, PS(), VT_BOOL, u"Case-sensitive comparisons", self.set_casing(a[0].boolean());),
          QM(u"brDomain", 5, kGet, PS(), VT_BSTR, u"Domain of the last connection", r = Variant(self.domain);),
          QM(u"brDatabase", 6, kGet, PS(), VT_BSTR, u"Data source of the last connection", r = Variant(self.database);),
          QM(u"brVersion", 7, kGet, PS(), VT_BSTR, u"The library's version", r = Variant(Environment::version());),
          QM(u"brDescription", 8, kGet, PS(), VT_BSTR, u"The library's description", r = Variant(kAppTitle);),
          QM(u"brType", 9, kGet, PS(), VT_BSTR, u"The library's type", r = Variant(u"ODBC32");),
          QM(u"brName", 10, kGet, PS(), VT_BSTR, u"The library's name", r = Variant(kAppTitle);),
          QM(u"brCopyright", 11, kGet, PS(), VT_BSTR, u"The library's copyright", r = Variant(Environment::copyright());),
          QM(u"brError", 12, kMethod, PS(optref(u"ErrorNumber")), VT_I4, u"The thread's last error number",
             r = Variant(last_error_number()); if (!a.omitted(0)) a[0] = Variant(last_error_number());),
          QM(u"brAbout", 13, kMethod, PS(), VT_EMPTY, u"Shows the About window", show_about();),
          QM(u"brOpenConnection", 14, kMethod, PS(in(u"Domain", VT_BSTR), in(u"DataSource", VT_BSTR)), VT_DISPATCH,
             u"Opens a connection to a Quen data source",
             r = obj(self.brOpenConnection(a[0].text(), a[1].text()));),
          QM(u"brOpenDynamicArray", 15, kMethod, PS(optref(u"Initial")), VT_DISPATCH, u"A new dynamic array",
             r = obj(self.brOpenDynamicArray(a.omitted(0) ? Variant::omitted() : a[0]));),
          QM(u"brCloseConnection", 16, kMethod, PS(ref(u"Connection")), VT_EMPTY, u"Releases a connection",
             wrap(u"clsQuenEnvironment", [] { return std::u16string(u"brCloseConnection "); }, [&] {
               // Closing a variable that is already empty or null releases nothing, so calling
               // close twice is harmless. Any other value must be a Connection, or need throws
               // kTypeMismatch. The check and the release both run inside wrap.
               if (!a[0].value().is_empty() && !(a[0].value().type() == VT_DISPATCH && a[0].value().dispatch() == nullptr))
                 need<Connection>(a[0]).release_tcl();
               // The argument is set to null even when nothing was released, so the caller's
               // variable is null after every call that does not throw.
               a[0].value() = nothing();
             });),
          HANDLE(17),
          QM(u"brUniqueId", 18, kMethod, PS(), VT_BSTR, u"A new unique text", r = Variant(Environment::brUniqueId());),
      });
  // Returns a reference to the static, so callers must not expect a fresh copy per object.
  return info;
}

// Builds this table with the same static pattern as Environment's. The close entries for files,
// commands, rule modules and select lists only assign nothing() to the caller's by-ref variable
// and make no request of their own. Optional arguments take these defaults, traced from the
// handlers: Modulo2 in brCreateFile defaults to Modulo, and brOpenFileEx with FileLevel 2 opens
// "Dict", while any other level, including the default 3, opens with an empty flag.
const au::InterfaceInfo& Connection::interface_info() {
  using Self = Connection;
  // brOpenRuleModule builds the qualified name from its parts, and only the supplied parts appear.
  // With Name CALC, RuleFile BP and RuleBase MAIN, the name is "MAIN,BP, CALC". With only Name
  // CALC and RuleFile BP, it is "BP, CALC". brSleep sends nothing when Seconds is not numeric.
  static const au::InterfaceInfo info(
      kIidConnection, u"clsQuenConnection", u"One open Quen data source",
      {
          QM(u"brCurrency", 1, kGet, PS(), VT_BSTR, u"The currency sign", r = Variant(self.currency);),
          QM(u"brCurrency", 1, kPut, PS(), VT_BSTR, u"The currency sign", self.set_currency(a[0].text());),
          QM(u"brDecimal", 2, kGet, PS(), VT_BSTR, u"The decimal separator", r = Variant(self.decimal);),
          QM(u"brDecimal", 2, kPut, PS(), VT_BSTR, u"The decimal separator", self.set_decimal(a[0].text());),
          QM(u"brGrouping", 3, kGet, PS(), VT_BSTR, u"The grouping separator", r = Variant(self.grouping);),
          QM(u"brGrouping", 3, kPut, PS(), VT_BSTR, u"The grouping separator", self.set_grouping(a[0].text());),
          QM(u"brCasing", 4, kGet, PS(), VT_BOOL, u"Case-sensitive comparisons", r = Variant(self.casing);),
          QM(u"brCasing", 4, kPut, PS(), VT_BOOL, u"Case-sensitive comparisons", self.set_casing(a[0].boolean());),
          QM(u"brName", 5, kGet, PS(), VT_BSTR, u"Domain and data source", r = Variant(self.domain() + u" " + self.database());),
          QM(u"brDomain", 6, kGet, PS(), VT_BSTR, u"The domain", r = Variant(self.domain());),
          QM(u"brDatabase", 7, kGet, PS(), VT_BSTR, u"The data source", r = Variant(self.database());),
          QM(u"brOpenFile", 8, kMethod, PS(in(u"DictFlag", VT_BSTR), opt(u"FileName", VT_BSTR)), VT_DISPATCH,
             u"Opens a file", r = obj(self.brOpenFile(a[0].text(), opt_text(a, 1)));),
          QM(u"brCloseFile", 9, kMethod, PS(ref(u"File")), VT_EMPTY, u"Drops a file", a[0].value() = nothing();),
          QM(u"brOpenTclCommand", 10, kMethod, PS(in(u"Command", VT_BSTR)), VT_DISPATCH, u"A TCL command object",
             std::u16string c = a[0].text();
             r = obj(wrap(u"clsQuenConnection", [&] { return u"brOpenTclCommand " + c; }, [&] {
               // The command text was copied into c before wrap, so both the description lambda
               // and this body see the same text. It is recorded on the connection before the
               // object is built.
               self.set_last_command(c);
               // The command object is built here, by the table, rather than by a Connection
               // method. brOpenRuleModule builds its object the same way.
               auto t = au::ComPtr<TclCommand>::adopt(new TclCommand());
               // The command is bound to this connection before it is returned, so the caller
               // never receives an unbound object.
               t->rsInitialize(self, false);
               // wrap passes this ComPtr back as its result, and obj turns it into r.
               return t;
             }));),
          QM(u"brCloseTclCommand", 11, kMethod, PS(ref(u"TclCommand")), VT_EMPTY, u"Drops a TCL command",
             a[0].value() = nothing();),
          QM(u"brOpenRuleModule", 12, kMethod, PS(in(u"Name", VT_BSTR), opt(u"RuleFile", VT_BSTR), opt(u"RuleBase", VT_BSTR)),
             VT_DISPATCH, u"A rule module object",
             std::u16string q;
             if (!a.omitted(2)) q = a[2].text() + u",";
             if (!a.omitted(1)) q += a[1].text() + u", ";
             self.rule_name_ = q + a[0].text();
             auto m = au::ComPtr<RuleModule>::adopt(new RuleModule());
             m->rsLoad(self);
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
             wrap(u"clsQuenConnection", [&] { return u"brRelease " + self.safe_database(); }, [&] {
               // Sends kReleaseAll with an empty payload over the connection's channel. The
               // description lambda supplies the database name through safe_database for wrap's
               // message.
               self.channel()->request(quen::kReleaseAll, {});
             });),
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
             VT_DISPATCH, u"Creates a file",
             int32_t m = a[2].i4();
             r = obj(self.brCreateFile(a[0].text(), a[1].text(), m, opt_long(a, 3, m)));),
          QM(u"brCreateFileEx", 35, kMethod,
             PS(in(u"FileName", VT_BSTR), in(u"Modulo", VT_I4), in(u"FileLevel", VT_I4), opt(u"FullPath"),
                opt(u"ServerId"), opt(u"CaseInsensitive"), opt(u"FrameSize"), opt(u"FileType")),
             VT_DISPATCH, u"Creates a file level",
             r = obj(self.brCreateFileEx(a[0].text(), a[1].i4(), a[2].i4(), opt_bool(a, 5, true)));),
          QM(u"brDeleteFile", 36, kMethod, PS(in(u"FileName", VT_BSTR), opt(u"Always")), VT_EMPTY, u"Deletes a file",
             self.run(u"DELETE-FILE " + a[0].text() + (opt_bool(a, 1, false) ? u" (u" : u""));),
          QM(u"brOpenFileEx", 37, kMethod, PS(in(u"FileName", VT_BSTR), opt(u"FileLevel")), VT_DISPATCH,
             u"Opens a file level",
             r = obj(self.brOpenFile(opt_long(a, 1, 3) == 2 ? u"Dict" : u"", a[0].text()));),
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
  // The table outlives every Connection, because it is a static rather than a member.
  return info;
}

// Follows the same static pattern. Element positions are amc, vmc and svmc. An omitted vmc or svmc
// becomes 0, and an omitted Start becomes 1. The locate entries write the position into the
// caller's by-ref Position, return found, and pass self.mode() through. brDCount returns the int16
// value 0 when the array or the delimiter is empty; otherwise it returns occurrences + 1, so
// "a,b,c" with "," gives 2 + 1 = 3. brCount and brDCount are declared VT_VARIANT, so the type of
// the value returned can vary.
const au::InterfaceInfo& DynamicArray::interface_info() {
  using Self = DynamicArray;
  // brCopy and brClone share one body. brExtract wraps the extracted text in a new array with an
  // empty name, while brTrim and brConvert change this array in place through rewrite.
  static const au::InterfaceInfo info(
      kIidDynamicArray, u"_clsQuenDynamicArray", u"A Quen dynamic array",
      {
          QM(u"brCString", 1, kGet, PS(), VT_BSTR, u"The whole text", r = Variant(self.text());),
          QM(u"brCString", 1, kPut, PS(), VT_BSTR, u"The whole text", self.set_text(a[0].text());),
          QM(u"brCopy", 2, kMethod, PS(), VT_DISPATCH, u"A copy", r = obj(self.copy());),
          QM(u"brClone", 3, kMethod, PS(), VT_DISPATCH, u"A copy", r = obj(self.copy());),
          QM(u"brLen", 4, kMethod, PS(), VT_I4, u"Characters of the text", r = Variant(static_cast<int32_t>(self.length()));),
          QM(u"brExtractStr", 5, kMethod, PS(in(u"amc", VT_I4), opt(u"vmc", VT_I4), opt(u"svmc", VT_I4)), VT_BSTR,
             u"An element's text", r = Variant(self.extract_str(a[0].i4(), opt_long(a, 1, 0), opt_long(a, 2, 0)));),
          QM(u"brReplaceStr", 6, kMethod, PS(in(u"Value", VT_BSTR), in(u"amc", VT_I4), opt(u"vmc", VT_I4), opt(u"svmc", VT_I4)),
             VT_EMPTY, u"Replaces an element",
             self.replace(a[1].i4(), opt_long(a, 2, 0), opt_long(a, 3, 0), a[0].text());),
          QM(u"brReplace", 7, kMethod, PS(ref(u"Array"), in(u"amc", VT_I4), opt(u"vmc", VT_I4), opt(u"svmc", VT_I4)),
             VT_EMPTY, u"Replaces an element by an array's text",
             std::u16string v = need<DynamicArray>(a[0]).text();
             self.replace(a[1].i4(), opt_long(a, 2, 0), opt_long(a, 3, 0), v);),
          QM(u"brInsert", 8, kMethod, PS(ref(u"Array"), in(u"amc", VT_I4), opt(u"vmc", VT_I4), opt(u"svmc", VT_I4)),
             VT_EMPTY, u"Inserts an array's text",
             std::u16string v = need<DynamicArray>(a[0]).text();
             self.insert(a[1].i4(), opt_long(a, 2, 0), opt_long(a, 3, 0), v);),
          QM(u"brInsertStr", 9, kMethod, PS(in(u"Value", VT_BSTR), in(u"amc", VT_I4), opt(u"vmc", VT_I4), opt(u"svmc", VT_I4)),
             VT_EMPTY, u"Inserts an element",
             self.insert(a[1].i4(), opt_long(a, 2, 0), opt_long(a, 3, 0), a[0].text());),
          QM(u"brDelete", 10, kMethod, PS(in(u"amc", VT_I4), opt(u"vmc", VT_I4), opt(u"svmc", VT_I4)), VT_EMPTY,
             u"Deletes an element", self.remove(a[0].i4(), opt_long(a, 1, 0), opt_long(a, 2, 0));),
          QM(u"brName", 11, kGet, PS(), VT_BSTR, u"Where the array came from", r = Variant(self.name());),
          QM(u"brCount", 12, kMethod, PS(in(u"Delimiter", VT_BSTR)), VT_VARIANT, u"Occurrences of a delimiter",
             r = Variant(count_of(self.text(), a[0].text(), self.mode()));),
          QM(u"brDCount", 13, kMethod, PS(in(u"Delimiter", VT_BSTR)), VT_VARIANT, u"Elements between delimiters",
             const std::u16string& d = a[0].text();
             if (self.empty() || d.empty()) r = Variant(int16_t{0});
             else r = Variant(count_of(self.text(), d, self.mode()) + 1);),
          QM(u"brExtract", 14, kMethod, PS(in(u"amc", VT_I4), opt(u"vmc", VT_I4), opt(u"svmc", VT_I4)), VT_DISPATCH,
             u"An element as a new array",
             r = obj(DynamicArray::make(self.extract_str(a[0].i4(), opt_long(a, 1, 0), opt_long(a, 2, 0)), u"", {}, false));),
          QM(u"brLocateStrSeq", 15, kMethod,
             PS(ref(u"Value"), ref(u"Sequence"), ref(u"Position"), opt(u"amc", VT_I4), opt(u"vmc", VT_I4), opt(u"Start", VT_I4)),
             VT_BOOL, u"Locates a text in order",
             Located l = self.locate(text_of(a[0]), opt_long(a, 3, 0), opt_long(a, 4, 0), opt_long(a, 5, 1),
                                text_of(a[1]), self.mode());
             a[2].value() = Variant(l.position); r = Variant(l.found);),
          QM(u"brLocateSeq", 16, kMethod,
             PS(ref(u"Array"), ref(u"Sequence"), ref(u"Position"), opt(u"amc", VT_I4), opt(u"vmc", VT_I4), opt(u"Start", VT_I4)),
             VT_BOOL, u"Locates an array's text in order",
             Located l = self.locate(need<DynamicArray>(a[0]).text(), opt_long(a, 3, 0), opt_long(a, 4, 0),
                                opt_long(a, 5, 1), need<DynamicArray>(a[1]).text(), self.mode());
             a[2].value() = Variant(l.position); r = Variant(l.found);),
          QM(u"brLocateStr", 17, kMethod,
             PS(ref(u"Value"), ref(u"Position"), opt(u"amc", VT_I4), opt(u"vmc", VT_I4), opt(u"Start", VT_I4)), VT_BOOL,
             u"Locates a text",
             Located l = self.locate(text_of(a[0]), opt_long(a, 2, 0), opt_long(a, 3, 0), opt_long(a, 4, 1), u"",
                                self.mode());
             a[1].value() = Variant(l.position); r = Variant(l.found);),
          QM(u"brLocate", 18, kMethod,
             PS(ref(u"Array"), ref(u"Position"), opt(u"amc", VT_I4), opt(u"vmc", VT_I4), opt(u"Start", VT_I4)), VT_BOOL,
             u"Locates an array's text",
             Located l = self.locate(need<DynamicArray>(a[0]).text(), opt_long(a, 2, 0), opt_long(a, 3, 0),
                                opt_long(a, 4, 1), u"", self.mode());
             a[1].value() = Variant(l.position); r = Variant(l.found);),
          QM(u"brConvert", 19, kMethod, PS(in(u"From", VT_BSTR), in(u"To", VT_BSTR)), VT_I4, u"Maps characters",
             int m = self.mode();
             r = Variant(self.rewrite([&](std::u16string& t) { return convert(t, a[0].text(), a[1].text(), m); }));),
          QM(u"brEqualStr", 20, kMethod, PS(in(u"Value", VT_BSTR)), VT_BOOL, u"Compares with a text",
             r = Variant(self.equal_str(a[0].text()));),
          QM(u"brEqual", 21, kMethod, PS(ref(u"Array")), VT_BOOL, u"Compares with an array",
             r = Variant(self.equal_str(need<DynamicArray>(a[0]).text()));),
          HANDLE(22),
          QM(u"brIndex", 23, kMethod, PS(in(u"Search", VT_BSTR), in(u"Instance", VT_I4)), VT_I4, u"Position of an occurrence",
             r = Variant(index_of(self.text(), a[0].text(), a[1].i4()));),
          QM(u"brSelect", 24, kMethod, PS(), VT_DISPATCH, u"A select list over the attributes", r = obj(self.brSelect());),
          QM(u"brTrim", 25, kMethod, PS(), VT_EMPTY, u"Removes surplus blanks", self.rewrite([](std::u16string& t) { trim_blanks(t); return 0; });),
          IS_ODBC(26),
      });
  // Returns the same static table on every call.
  return info;
}

// Builds this table once, on the first call, like the others. An Attribute of -1 is passed when
// the whole item is meant. The handlers pass these lock flags: brReadU and brReadVU pass -1,
// brReadV passes 0, brRead defaults to 0, brWriteU and brWriteVU pass 0, brWriteV passes -1, and
// brWrite defaults to -1. brFileUnlock catches QuenError and sets the thread's last error number
// to 0, so a failed unlock reaches the caller as success. brDelete sends the label brDeleteItem,
// and brColumn is another name for brAttribute.
const au::InterfaceInfo& File::interface_info() {
  using Self = File;
  // brCreateIndex reads only Correlative and Overwrite. brItemCount reads only Exact, which
  // defaults to false.
  static const au::InterfaceInfo info(
      kIidFile, u"clsQuenFile", u"An open Quen file",
      {
          QM(u"brName", 1, kGet, PS(), VT_BSTR, u"The file name", r = Variant(self.name);),
          QM(u"brItemId", 2, kGet, PS(), VT_BSTR, u"The last item id", r = Variant(self.item_id);),
          QM(u"brClearFile", 3, kMethod, PS(), VT_EMPTY, u"Deletes every item", self.simple(quen::kClearFile, u"brClearFile", {});),
          QM(u"brAttribute", 4, kMethod, PS(in(u"Name", VT_BSTR)), VT_I4, u"An attribute's number",
             r = Variant(self.brAttribute(a[0].text()));),
          QM(u"brColumn", 5, kMethod, PS(in(u"Name", VT_BSTR)), VT_I4, u"An attribute's number",
             r = Variant(self.brAttribute(a[0].text()));),
          QM(u"brDelete", 6, kMethod, PS(in(u"ItemId", VT_BSTR)), VT_EMPTY, u"Deletes an item",
             self.simple(quen::kDeleteItem, u"brDeleteItem", a[0].text());),
          QM(u"brFileLock", 7, kMethod, PS(), VT_EMPTY, u"Locks the file", self.simple(quen::kLockFile, u"brFileLock", {});),
          QM(u"brFileUnlock", 8, kMethod, PS(), VT_EMPTY, u"Unlocks the file",
             try { self.simple(quen::kUnlockFile, u"brFileUnlock", {}); } catch (const QuenError&) { last_error_number() = 0; }),
          QM(u"brReadU", 9, kMethod, PS(in(u"ItemId", VT_BSTR)), VT_DISPATCH, u"Reads and locks an item",
             r = obj(self.brRead(a[0].text(), Variant(-1), -1, u"brReadU"));),
          QM(u"brReadVU", 10, kMethod, PS(in(u"ItemId", VT_BSTR), in(u"Attribute")), VT_DISPATCH,
             u"Reads and locks one attribute", r = obj(self.brRead(a[0].text(), a[1], -1, u"brReadVU"));),
          QM(u"brReadV", 11, kMethod, PS(in(u"ItemId", VT_BSTR), in(u"Attribute")), VT_DISPATCH, u"Reads one attribute",
             r = obj(self.brRead(a[0].text(), a[1], 0, u"brReadV"));),
          QM(u"brRead", 12, kMethod, PS(in(u"ItemId", VT_BSTR), opt(u"Attribute"), opt(u"LockFlag")), VT_DISPATCH,
             u"Reads an item or an attribute",
             r = obj(self.brRead(a[0].text(), a.omitted(1) ? Variant(-1) : a[1], opt_long(a, 2, 0), u"brRead"));),
          QM(u"brRelease", 13, kMethod, PS(in(u"ItemId", VT_BSTR)), VT_EMPTY, u"Releases an item lock",
             self.simple(quen::kReleaseItem, u"brRelease", a[0].text());),
          QM(u"brSelect", 14, kMethod, PS(), VT_DISPATCH, u"A select list of the file", r = obj(self.brSelect());),
          QM(u"brRoot", 15, kMethod, PS(in(u"Correlative", VT_BSTR)), VT_DISPATCH, u"An index cursor",
             r = obj(self.brRoot(a[0].text()));),
          QM(u"brWriteU", 16, kMethod, PS(ref(u"Array"), in(u"ItemId", VT_BSTR)), VT_EMPTY, u"Writes an item, keeping its lock",
             self.brWrite(need<DynamicArray>(a[0]), a[1].text(), Variant(-1), 0, u"brWriteU");),
          QM(u"brWriteVU", 17, kMethod, PS(ref(u"Array"), in(u"ItemId", VT_BSTR), in(u"Attribute")), VT_EMPTY,
             u"Writes an attribute, keeping the lock", self.brWrite(need<DynamicArray>(a[0]), a[1].text(), a[2], 0, u"brWriteVU");),
          QM(u"brWriteV", 18, kMethod, PS(ref(u"Array"), in(u"ItemId", VT_BSTR), in(u"Attribute")), VT_EMPTY,
             u"Writes an attribute", self.brWrite(need<DynamicArray>(a[0]), a[1].text(), a[2], -1, u"brWriteV");),
          QM(u"brWrite", 19, kMethod, PS(ref(u"Array"), in(u"ItemId", VT_BSTR), opt(u"Attribute"), opt(u"LockFlag")),
             VT_EMPTY, u"Writes an item or an attribute",
             self.brWrite(need<DynamicArray>(a[0]), a[1].text(), a.omitted(2) ? Variant(-1) : a[2], opt_long(a, 3, -1),
                          u"brWrite");),
          HANDLE(20),
          QM(u"brType", 21, kGet, PS(), VT_BSTR, u"Dict or Data", r = Variant(self.type);),
          QM(u"brCreateIndex", 22, kMethod,
             PS(in(u"Correlative", VT_BSTR), in(u"Overwrite", VT_BOOL), opt(u"Entire"), optref(u"RecordCount")), VT_BOOL,
             u"Creates an index", r = Variant(self.brCreateIndex(a[0].text(), a[1].boolean()));),
          QM(u"brDeleteIndex", 23, kMethod, PS(in(u"Correlative", VT_BSTR)), VT_EMPTY, u"Deletes an index",
             self.brDeleteIndex(a[0].text());),
          QM(u"brItemCount", 24, kMethod, PS(opt(u"Exact"), opt(u"Flag")), VT_I4, u"Items of the file",
             r = Variant(self.brItemCount(opt_bool(a, 0, false)));),
          QM(u"brUniqueId", 25, kMethod, PS(), VT_BSTR, u"A new unique text", r = Variant(Environment::brUniqueId());),
          IS_ODBC(26),
      });
  // Hands back the one table built above.
  return info;
}

namespace {

// Turns the Operation argument of brKey into one character. A numeric value goes through long_of
// and is narrowed to char16_t, so 65 gives u'A'. A text value gives its first character, so "Next"
// gives u'N'.
char16_t key_letter(const Variant& v) {
  // Numbers are tested before text, so the string "65" counts as numeric here if au::is_numeric
  // accepts it.
  if (au::is_numeric(v.value())) return static_cast<char16_t>(long_of(v));
  std::u16string t = text_of(v);
  // An empty text has no first character to use, so it becomes kInvalidArgument instead of an
  // out-of-range read.
  if (t.empty()) throw QuenError(kInvalidArgument);
  return t[0];
}

// Copies the cursor's item id into an optional by-ref slot. The move and find entries call it
// after every attempt, whether or not the attempt succeeded.
void give_id(au::Args& a, size_t i, const std::u16string& id) {
  // Writes nothing when the caller left the slot out, since there is no variable to receive the
  // id.
  if (!a.omitted(i)) a[i].value() = Variant(id);
}

}  // namespace

// Builds this table with the same static pattern. brMoveFirst and brMoveNext both step with
// kKeyNext and differ only in the true flag. brFindFirst and brFindNext pair kKeyNext with
// kKeyAtOrAfter, while brFindPrevious and brFindLast pair kKeyPrevious with kKeyLast, and the
// First and Last variants pass true. brKeyX always uses kKeyIds. It returns an array named by the
// key, holding the item ids text when the call succeeds or empty text when it fails, and it writes
// ValueCount back even on failure.
const au::InterfaceInfo& Index::interface_info() {
  using Self = Index;
  // brIndexKey, brIndexId and brIndexVC return the cursor's stored key, item id and value count
  // without a server call.
  static const au::InterfaceInfo info(
      kIidIndex, u"clsQuenIndex", u"A cursor over an index",
      {
          QM(u"brIndexKey", 1, kGet, PS(), VT_BSTR, u"The current key", r = Variant(self.key);),
          QM(u"brIndexId", 2, kGet, PS(), VT_BSTR, u"The current item id", r = Variant(self.id);),
          QM(u"brIndexVC", 3, kGet, PS(), VT_I4, u"The current value count", r = Variant(self.vc);),
          QM(u"brName", 4, kGet, PS(), VT_BSTR, u"The correlative", r = Variant(self.correlative);),
          QM(u"brKey", 5, kMethod, PS(in(u"Operation"), ref(u"Key"), ref(u"ItemId"), optref(u"ValueCount")), VT_BOOL,
             u"A key operation",
             std::u16string k = text_of(a[1]), i = text_of(a[2]);
             int32_t n = a.omitted(3) ? 0 : long_of(a[3]);
             bool ok = self.brKey(key_letter(a[0]), k, i, n);
             if (ok) {
               // The caller's variables are replaced only on success. After a failed call, Key and
               // ItemId keep what they held before.
               a[1].value() = Variant(k);
               a[2].value() = Variant(i);
               // ValueCount is optional, so it is written back only when the caller supplied it.
               // When omitted, brKey starts from n = 0.
               if (!a.omitted(3)) a[3].value() = Variant(n);
             }
             r = Variant(ok);),
          QM(u"brKeyX", 6, kMethod, PS(ref(u"Key"), in(u"ItemId", VT_BSTR), optref(u"ValueCount")), VT_DISPATCH,
             u"Every item id of a key",
             std::u16string k = text_of(a[0]), i = a[1].text();
             int32_t n = a.omitted(2) ? 0 : long_of(a[2]);
             bool ok = self.brKey(quen::kKeyIds, k, i, n);
             if (!a.omitted(2)) a[2].value() = Variant(n);
             r = obj(DynamicArray::make(ok ? i : std::u16string(), k, {}, false));),
          QM(u"brMoveNext", 7, kMethod, PS(optref(u"ItemId")), VT_BOOL, u"The next entry",
             bool ok = self.move(quen::kKeyNext, false); give_id(a, 0, self.id); r = Variant(ok);),
          QM(u"brMovePrevious", 8, kMethod, PS(optref(u"ItemId")), VT_BOOL, u"The previous entry",
             bool ok = self.move(quen::kKeyPrevious, false); give_id(a, 0, self.id); r = Variant(ok);),
          QM(u"brMoveFirst", 9, kMethod, PS(optref(u"ItemId")), VT_BOOL, u"The first entry",
             bool ok = self.move(quen::kKeyNext, true); give_id(a, 0, self.id); r = Variant(ok);),
          QM(u"brMoveLast", 10, kMethod, PS(optref(u"ItemId")), VT_BOOL, u"The last entry",
             bool ok = self.move(quen::kKeyLast, false); give_id(a, 0, self.id); r = Variant(ok);),
          QM(u"brFindFirst", 11, kMethod, PS(in(u"Key", VT_BSTR), optref(u"ItemId")), VT_BOOL, u"Finds a key",
             bool ok = self.find(true, quen::kKeyNext, quen::kKeyAtOrAfter, a[0].text()); give_id(a, 1, self.id); r = Variant(ok);),
          QM(u"brFindNext", 12, kMethod, PS(in(u"Key", VT_BSTR), optref(u"ItemId")), VT_BOOL, u"Finds the next key",
             bool ok = self.find(false, quen::kKeyNext, quen::kKeyAtOrAfter, a[0].text()); give_id(a, 1, self.id); r = Variant(ok);),
          QM(u"brFindPrevious", 13, kMethod, PS(in(u"Key", VT_BSTR), optref(u"ItemId")), VT_BOOL, u"Finds the previous key",
             bool ok = self.find(false, quen::kKeyPrevious, quen::kKeyLast, a[0].text()); give_id(a, 1, self.id); r = Variant(ok);),
          QM(u"brFindLast", 14, kMethod, PS(in(u"Key", VT_BSTR), optref(u"ItemId")), VT_BOOL, u"Finds the last key",
             bool ok = self.find(true, quen::kKeyPrevious, quen::kKeyLast, a[0].text()); give_id(a, 1, self.id); r = Variant(ok);),
          HANDLE(15),
          IS_ODBC(16),
      });
  // Returns the static table.
  return info;
}

// Builds this table with the same static pattern. brCommand is a TEXT_PROP, so assigning it writes
// the command field directly. A put to brResults also sets results_set, so the object can tell an
// option of 0 that was assigned from one that never was. brData stacks the input text on this
// command.
const au::InterfaceInfo& TclCommand::interface_info() {
  using Self = TclCommand;
  // brExecute receives Variant::omitted() for each missing argument, leaving the choice of
  // defaults to TclCommand.
  static const au::InterfaceInfo info(
      kIidTclCommand, u"clsQuenTclCommand", u"A TCL command",
      {
          QM(u"brCapturing", 1, kGet, PS(), VT_DISPATCH, u"The captured output", r = obj(self.array_of(self.captured));),
          QM(u"brReturning", 2, kGet, PS(), VT_DISPATCH, u"The returned messages", r = obj(self.array_of(self.returned));),
          QM(u"brName", 3, kGet, PS(), VT_BSTR, u"The command", r = Variant(self.command);),
          QM(u"brExecute", 4, kMethod, PS(opt(u"Command"), opt(u"Results")), VT_EMPTY, u"Runs the command",
             self.brExecute(a.omitted(0) ? Variant::omitted() : a[0], a.omitted(1) ? Variant::omitted() : a[1]);),
          TEXT_PROP(u"brCommand", 5, command, u"The command"),
          QM(u"brResults", 6, kGet, PS(), VT_I2, u"The result option", r = Variant(self.results);),
          QM(u"brResults", 6, kPut, PS(), VT_I2, u"The result option", self.results = a[0].i2(); self.results_set = true;),
          HANDLE(7),
          QM(u"brData", 8, kMethod, PS(ref(u"Data")), VT_EMPTY, u"Stacks input for the next run", self.brData(text_of(a[0]));),
          IS_ODBC(9),
      });
  // Returns the same table each time.
  return info;
}

// Builds this table with the same static pattern. brItemId and brValue both return value, and
// brItemIndex and brIndex both return item_index. brReadnext receives a pointer to the caller's
// ItemId variable, or nullptr when the argument is omitted, so it can write the id back only when
// there is a variable to receive it.
const au::InterfaceInfo& SelectList::interface_info() {
  using Self = SelectList;
  // brCount reports the count field, while brItemIndex counts reads made so far.
  static const au::InterfaceInfo info(
      kIidSelectList, u"clsQuenSelectList", u"A list of item ids",
      {
          QM(u"brName", 1, kGet, PS(), VT_BSTR, u"The list's name", r = Variant(self.name);),
          QM(u"brItemId", 2, kGet, PS(), VT_BSTR, u"The last item id read", r = Variant(self.value);),
          QM(u"brValue", 3, kGet, PS(), VT_BSTR, u"The last item id read", r = Variant(self.value);),
          QM(u"brEOL", 4, kGet, PS(), VT_BOOL, u"At the end", r = Variant(self.eol);),
          QM(u"brBOL", 5, kGet, PS(), VT_BOOL, u"At the start", r = Variant(self.bol);),
          QM(u"brCount", 6, kGet, PS(), VT_I4, u"Items announced", r = Variant(self.count);),
          QM(u"brItemIndex", 7, kGet, PS(), VT_I4, u"Reads so far", r = Variant(self.item_index);),
          QM(u"brIndex", 8, kMethod, PS(), VT_I4, u"Reads so far", r = Variant(self.item_index);),
          QM(u"brReadnext", 9, kMethod, PS(optref(u"ItemId")), VT_BOOL, u"The next item id",
             r = Variant(self.brReadnext(a.omitted(0) ? nullptr : &a[0].value()));),
          HANDLE(10),
          QM(u"brReselect", 11, kMethod, PS(), VT_BOOL, u"Starts the list again", r = Variant(self.brReselect());),
          IS_ODBC(12),
      });
  // Returns the static instance.
  return info;
}

// Builds this table with the same static pattern. brHandle is declared VT_VARIANT here, unlike the
// VT_BSTR type HANDLE gives the other classes. brTelnet and brVirtualMachine have only put
// entries, whose bodies are empty, so the assigned value is dropped. brCall passes the by-ref
// Arguments slot itself, so the module can change the caller's variable.
const au::InterfaceInfo& RuleModule::interface_info() {
  using Self = RuleModule;
  // The module's name field holds the qualified name that brOpenRuleModule built.
  static const au::InterfaceInfo info(
      kIidRuleModule, u"clsQuenRuleModule", u"A cataloged rule module",
      {
          QM(u"brName", 1, kGet, PS(), VT_BSTR, u"The qualified name", r = Variant(self.name);),
          QM(u"brCall", 2, kMethod, PS(ref(u"Arguments")), VT_BOOL, u"Calls the module", r = Variant(self.brCall(a[0]));),
          QM(u"brHandle", 3, kGet, PS(), VT_VARIANT, u"The object's handle", r = Variant(self.handle());),
          IS_ODBC(4),
          QM(u"brTelnet", 5, kPut, PS(), VT_DISPATCH, u"Accepted and ignored", ),
          QM(u"brVirtualMachine", 6, kPut, PS(), VT_DISPATCH, u"Accepted and ignored", ),
      });
  // Returns the static table.
  return info;
}

// Builds this table with the same static pattern. Each getter returns a one-character string made
// from a mark constant. This table has no brHandle and no brIsODBC entry.
const au::InterfaceInfo& GlobalConstant::interface_info() {
  using Self = GlobalConstant;
  // The ids run from 1 to 5 in the order shown, and all entries are getters.
  static const au::InterfaceInfo info(
      kIidGlobalConstant, u"_clsQuenGlobalConstant", u"The mark characters",
      {
          QM(u"QuenSMChr", 1, kGet, PS(), VT_BSTR, u"Segment mark", r = Variant(std::u16string(1, kSM));),
          QM(u"QuenAMChr", 2, kGet, PS(), VT_BSTR, u"Attribute mark", r = Variant(std::u16string(1, kAM));),
          QM(u"QuenVMChr", 3, kGet, PS(), VT_BSTR, u"Value mark", r = Variant(std::u16string(1, kVM));),
          QM(u"QuenSVMChr", 4, kGet, PS(), VT_BSTR, u"Subvalue mark", r = Variant(std::u16string(1, kSVM));),
          QM(u"QuenSBChr", 5, kGet, PS(), VT_BSTR, u"The mark of code 251", r = Variant(std::u16string(1, kSB));),
      });
  // Hands back the single table.
  return info;
}

}  // namespace quenclodbc
