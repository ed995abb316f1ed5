/*
 * Implements clsQuenFile and clsQuenIndex over a server channel taken from a Connection.
 * File::rsInitialize copies the connection's channel, environment and file name, opens the file
 * and keeps the returned handle number, which reads, writes and the simple verbs send with each
 * request. Counts and index commands run through the connection's brExecute and read its captured
 * output. Attribute names become numbers through a dictionary file opened on first need and a text
 * cache. brRoot stores a correlative in File::root and opens an Index, whose brKey is the one
 * server call that move and find build on.
 */
#include "quen/file/file.h"

#include <cstdio>

#include "quen/command/tcl_command.h"
#include "quen/common/members.h"
#include "quen/connection/connection.h"
#include "quen/dynarray/dynamic_array.h"
#include "quen/environment/environment.h"
#include "quen/selectlist/select_list.h"

namespace quenclodbc {

namespace {

// Class name put into the source of the errors File members raise; Index members write
// "clsQuenIndex" out in full.
constexpr char16_t kClass[] = u"clsQuenFile";

// True when the first prefix.size() characters of s equal prefix after each character passes
// through fold. A string shorter than the prefix never matches, so "D" does not match "D ".
bool starts_folded(std::u16string_view s, std::u16string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (fold(s[i]) != fold(prefix[i])) return false;
  return true;
}

// Turns a server reply into a handle number. A reply that read_number rejects raises kTypeMismatch
// with empty texts, and the caller's wrap then adds the class and context.
int32_t number_or_throw(const std::u16string& payload) {
  int32_t n = 0;
  if (!read_number(payload, n)) throw QuenError(kTypeMismatch);
  return n;
}

}  // namespace

// Every File request goes over the channel copied from the connection in rsInitialize.
std::u16string File::request(quen::Verb verb, std::initializer_list<std::u16string_view> args) {
  return channel_->request(verb, args);
}

// The fields are set before the open request because request needs channel_ and the failure
// context reads name. If the open fails, wrap throws with context "rsInitialize <name>" and type
// is left unset.
void File::rsInitialize(Connection& c) {
  conn_ = au::ComPtr<Connection>(&c);
  channel_ = c.channel();
  env_ = c.environment();
  name = c.file_name;
  wrap(
      kClass, [&] { return u"rsInitialize " + name; },
      [&] { handle_no = number_or_throw(request(quen::kOpenFile, {name})); });
  // The file counts as a dictionary when its name starts with "DICT " or "D " under fold. For
  // example, "DICT ORDERS" gives "Dict" and "ORDERS" gives "Data".
  type = starts_folded(name, u"DICT ") || starts_folded(name, u"D ") ? u"Dict" : u"Data";
}

// The handles are copied and the fields set to -1 before closing, so the object already reads as
// closed while the close requests run. A handle of -1 was never opened: dict_handle is opened only
// by brAttribute.
File::~File() {
  int32_t h = handle_no, d = dict_handle;
  handle_no = dict_handle = -1;
  name.clear();
  item_id.clear();
  // A destructor cannot raise: a failing close is recorded for brError like any failure.
  try {
    if (channel_ && h >= 0) request(quen::kCloseFile, {number_text(h)});
    if (channel_ && d >= 0) request(quen::kCloseFile, {number_text(d)});
  } catch (const QuenError& e) {
    last_error_number() = e.number;
  }
}

// Resolves an attribute name to its number, first from cache_ and otherwise by reading the name's
// item in the file's dictionary. Each answer is appended to cache_ as \x01 name \x02, seven
// digits, \x01. For example, "PRICE" whose dictionary field reads 5 appends "\x01PRICE\x02" +
// "0000005" + "\x01", and a later lookup of the same name reads those seven digits back. Failures
// carry context "brColumn <name>" whether brAttribute or brColumn was called.
int32_t File::brAttribute(const std::u16string& attr) {
  last_error_number() = 0;
  return wrap(
      kClass, [&] { return u"brColumn " + attr; },
      [&] {
        // The \x01 and \x02 around the name make a match cover a whole cached name, so
        // "\x01PRICE\x02" is never found inside "\x01UNITPRICE\x02".
        std::u16string key = u"\x01" + attr + u"\x02";
        // The cache is searched ignoring case: a name read once in any letter case is known.
        std::u16string fc, fk;
        for (char16_t c : cache_) fc += fold(c);
        for (char16_t c : key) fk += fold(c);
        if (size_t p = fc.find(fk); p != std::u16string::npos) {
          int32_t n = 0;
          // The number starts right after the key and spans the seven characters that %07d wrote.
          read_number(cache_.substr(p + key.size(), 7), n);
          return n;
        }
        // The dictionary is opened once, on the first name the cache does not hold, and stays open
        // until the destructor closes it.
        if (dict_handle == -1) {
          // Which dictionary to open follows the file name: a name starting "dict" opens "md", one
          // starting "md" or containing ",," opens "mds,,", and any other opens "dict " + name. So
          // "DICT ORDERS" opens "md" and "ORDERS" opens "dict ORDERS".
          std::u16string dn = starts_folded(name, u"dict") ? u"md"
                              : starts_folded(name, u"md") || name.find(u",,") != std::u16string::npos
                                  ? u"mds,,"
                                  : u"dict " + name;
          dict_handle = number_or_throw(request(quen::kOpenFile, {dn}));
        }
        std::u16string item = request(quen::kRead, {number_text(dict_handle), attr});
        // The number is the dictionary item's second field, the text between its first and second
        // kAM. An item with no kAM, or a field that does not parse as a number, raises kBadColumn.
        size_t m = item.find(kAM);
        if (m == std::u16string::npos) throw QuenError(kBadColumn);
        std::u16string a2 = item.substr(m + 1, 999);
        a2 = a2.substr(0, a2.find(kAM));
        double v = 0;
        if (!au::parse_number(a2, &v)) throw QuenError(kBadColumn);
        // parse_number only validates the text; long_of gives the value that is cached and
        // returned.
        int32_t n = long_of(au::Variant(a2));
        char buf[16];
        std::snprintf(buf, sizeof buf, "%07d", n);
        cache_ += key + au::from_utf8(buf) + u"\x01";
        return n;
      });
}

// Maps the Attribute argument to a number: omitted gives -1, a numeric value gives its whole
// number, and text gives the number brAttribute finds for that name.
int32_t File::attribute_of(const au::Variant& attribute) {
  const au::Variant& v = attribute.value();
  if (v.is_omitted()) return -1;
  if (au::is_numeric(v)) return long_of(v);
  return brAttribute(text_of(v));
}

// Reads an item, or one attribute of it, as a DynamicArray tied to this file's environment.
// item_id is set before the request, so it names the last id asked for even when the read fails.
// lock 0 sends kRead and any other value sends kReadLocked. The error context is member, file name
// and id, for example "brReadV ORDERS 1001".
au::ComPtr<DynamicArray> File::brRead(const std::u16string& id, const au::Variant& attribute, int32_t lock,
                                      const char16_t* member) {
  return wrap(
      kClass, [&] { return member + (u" " + name) + u" " + id; },
      [&] {
        int32_t attr = attribute_of(attribute);
        item_id = id;
        // Attribute 0 returns the id itself as the item's text, with no server call.
        if (attr == 0) {
          item_text = id;
        } else {
          // A negative attribute, including the -1 of an omitted argument, is sent as 0.
          if (attr < 0) attr = 0;
          item_text =
              request(lock == 0 ? quen::kRead : quen::kReadLocked, {number_text(handle_no), id, number_text(attr)});
        }
        return DynamicArray::make(item_text, item_id, env_, true);
      });
}

// Writes the array's text as the whole item or as one attribute. Resolving the attribute has its
// own wrap, so a failed name lookup carries this member's context. lock -1 picks the plain write
// verbs and any other value picks the KeepLock ones: brWriteU and brWriteVU pass 0, while brWriteV
// and a brWrite without LockFlag pass -1.
void File::brWrite(const DynamicArray& a, const std::u16string& id, const au::Variant& attribute, int32_t lock,
                   const char16_t* member) {
  item_id = id;
  item_text = a.text();
  auto context = [&] { return member + (u" " + name) + u" " + id; };
  int32_t attr = wrap(kClass, context, [&] { return attribute_of(attribute); });
  // Attribute 0, the item id, cannot be written. This raise sits outside wrap, so its context is
  // "brWrite{u} <name> <id>" whichever member called.
  if (attr == 0) throw RaiseLibraryError(kBadColumn, kClass, u"brWrite{u} " + name + u" " + id);
  wrap(kClass, context, [&] {
    // A positive attribute writes only that attribute; a negative one, such as an omitted
    // argument's -1, writes the whole item.
    if (attr > 0)
      request(lock == -1 ? quen::kWriteAttribute : quen::kWriteAttributeKeepLock,
              {number_text(handle_no), id, number_text(attr), item_text});
    else
      request(lock == -1 ? quen::kWrite : quen::kWriteKeepLock, {number_text(handle_no), id, item_text});
  });
}

// Sends a verb with the file handle and, when id is given, the item id. With an id, item_id is set
// and item_text cleared first. The context uses the member text passed in, for example
// "brDeleteItem ORDERS 1001" for brDelete.
void File::simple(quen::Verb verb, const std::u16string& member, std::optional<std::u16string> id) {
  if (id) {
    item_id = *id;
    item_text.clear();
  }
  wrap(
      kClass, [&] { return member + u" " + name + (id ? u" " + *id : u""); },
      [&] {
        if (id)
          request(verb, {number_text(handle_no), *id});
        else
          request(verb, {number_text(handle_no)});
      });
}

// Runs "COUNT <name>" or "ESTIMATE-COUNT <name>" through the connection and converts the captured
// output. Spaces become kAM so extract can pick out words: the exact count is the second word,
// while the estimate converts the whole output. Any QuenError gives 0 instead of raising.
int32_t File::brItemCount(bool exact) {
  try {
    conn_->brExecute(au::Variant((exact ? u"COUNT " : u"ESTIMATE-COUNT ") + name), au::Variant::omitted());
    std::u16string t = conn_->tcl().captured;
    for (auto& c : t)
      if (c == u' ') c = kAM;
    if (exact) t = extract(t, 2, 0, 0);
    return long_of(au::Variant(t));
  } catch (const QuenError&) {
    return 0;
  }
}

// Works like brItemCount(true), but errors from brExecute propagate and only the leading number of
// the second word is read. A second word "1234." scans to "1234" and gives 1234. A '-' counts only
// as the first character, and a word with no leading digit hands read_number an empty text.
int32_t File::exact_count() {
  conn_->brExecute(au::Variant(u"COUNT " + name), au::Variant::omitted());
  std::u16string t = conn_->tcl().captured;
  for (auto& c : t)
    if (c == u' ') c = kAM;
  t = extract(t, 2, 0, 0);
  size_t n = 0;
  while (n < t.size() && (t[n] == u'-' ? n == 0 : t[n] >= u'0' && t[n] <= u'9')) ++n;
  int32_t v = 0;
  read_number(t.substr(0, n), v);
  return v;
}

// Stores the correlative in index_correlative, then runs CREATE-INDEX with option "(so" when
// overwriting and "(s" otherwise, for example "CREATE-INDEX ORDERS A1 (so". Returns false when the
// captured output is exactly "171" or the command raises a QuenError.
bool File::brCreateIndex(const std::u16string& correlative, bool overwrite) {
  index_correlative = correlative;
  try {
    conn_->brExecute(au::Variant(u"CREATE-INDEX " + name + u" " + correlative + (overwrite ? u" (so" : u" (s")),
                     au::Variant::omitted());
    return conn_->tcl().captured != u"171";
  } catch (const QuenError&) {
    return false;
  }
}

// Runs DELETE-INDEX and discards any QuenError, so the caller sees no failure.
void File::brDeleteIndex(const std::u16string& correlative) {
  try {
    conn_->brExecute(au::Variant(u"DELETE-INDEX " + name + u" " + correlative), au::Variant::omitted());
  } catch (const QuenError&) {
  }
}

// root must be set before rsOpen, which copies File::root as the cursor's correlative. A failure
// in rsOpen is raised there under clsQuenIndex, then caught by this wrap and raised again with the
// same number under clsQuenFile and context "brRoot <name> <correlative>".
au::ComPtr<Index> File::brRoot(const std::u16string& correlative) {
  return wrap(
      kClass, [&] { return u"brRoot " + name + u" " + correlative; },
      [&] {
        root = correlative;
        auto i = au::ComPtr<Index>::adopt(new Index());
        i->rsOpen(*this);
        return i;
      });
}

// Creates a select list over this file; a failure leaves under clsQuenFile with context "brSelect
// <name>".
au::ComPtr<SelectList> File::brSelect() {
  return wrap(
      kClass, [&] { return u"brSelect " + name; },
      [&] {
        auto l = au::ComPtr<SelectList>::adopt(new SelectList());
        l->rsInitializeFile(*this);
        return l;
      });
}

// ---- index cursor ----

void Index::rsOpen(File& f) {
  // The cursor holds a reference to its File and copies its name and root at open time, so a later
  // brRoot on the same File leaves this cursor unchanged. The number in the kOpenIndex reply
  // becomes the handle that every brKey sends.
  file_ = au::ComPtr<File>(&f);
  channel_ = f.channel();
  file_name = f.name;
  correlative = f.root;
  wrap(
      u"clsQuenIndex", [&] { return u"rsOpen " + file_name + u" " + correlative; },
      [&] {
        handle_no = number_or_throw(channel_->request(quen::kOpenIndex, {file_name, correlative}));
      });
}

// The cursor's one server call. It sends the operation letter, handle, key, id and value count,
// and gets back a status s. k, i and count are both input and output. They, along with key, id and
// vc, change only when an entry comes back, so the error context shows their input values.
bool Index::brKey(char16_t op, std::u16string& k, std::u16string& i, int32_t& count) {
  const std::u16string letter(1, op);
  auto context = [&] { return u"brKey " + correlative + u" " + k + u" " + i; };
  int32_t s = 0;
  std::u16string r;
  wrap(u"clsQuenIndex", context, [&] {
    r = channel_->request(quen::kIndexKey, {letter, number_text(handle_no), k, i, number_text(count)}, s);
  });
  // kNoIndexId is reported as no entry: the result is false and the thread's last error number is
  // cleared, not raised.
  if (s == quen::kNoIndexId) {
    last_error_number() = 0;
    return false;
  }
  // Any other status s leaves as kSrvErr + s, so status quen::kLocked leaves as the number
  // published as quenSrvErr_Lock.
  if (s != quen::kOk) throw RaiseLibraryError(kSrvErr + s, u"clsQuenIndex", context());
  std::u16string_view found_key, place, found_id;
  // A reply that parse_key_entry cannot split into key, place and id raises kInvalidArgument.
  if (!quen::parse_key_entry<char16_t>(r, found_key, place, found_id))
    throw RaiseLibraryError(kInvalidArgument, u"clsQuenIndex", context());
  key = found_key;
  int32_t n = 0;
  read_number(place, n);
  vc = n;
  id = found_id;
  k = key;
  i = id;
  count = vc;
  return true;
}

// Steps from the current key and id with the current value count. reset clears the position first,
// so brMoveFirst is kKeyNext from an empty key. kKeyLast always starts from an empty key, empty id
// and count 0. On false, key and id keep the last entry.
bool Index::move(quen::KeyOp op, bool reset) {
  if (reset) key.clear(), id.clear();
  std::u16string k = key, i = id;
  int32_t n = op == quen::kKeyLast ? 0 : vc;
  if (op == quen::kKeyLast) k.clear(), i.clear();
  return brKey(static_cast<char16_t>(op), k, i, n);
}

// Looks for an entry whose key contains k after fold. A new search, when first is set or k differs
// from last_find, starts from k itself with op start; otherwise it steps with op step from the
// current entry. A returned entry moves the cursor even when it does not match: FindFirst "SMI"
// landing on "SNOW" returns false with key "SNOW". When no entry comes back, key and id are
// cleared.
bool Index::find(bool first, quen::KeyOp step, quen::KeyOp start, const std::u16string& k) {
  auto contains = [&](const std::u16string& found) {
    std::u16string f, s;
    for (char16_t c : found) f += fold(c);
    for (char16_t c : k) s += fold(c);
    return f.find(s) != std::u16string::npos;
  };
  if (first || k != last_find) {
    last_find = k;
    std::u16string kk = k, ii;
    int32_t n = 0;
    if (brKey(static_cast<char16_t>(start), kk, ii, n)) return contains(key);
    key.clear();
    id.clear();
    return false;
  }
  std::u16string kk = key, ii = id;
  int32_t n = vc;
  if (brKey(static_cast<char16_t>(step), kk, ii, n)) return contains(key);
  key.clear();
  id.clear();
  return false;
}

// The member tables, in the order clients and the type library know them.
using namespace members;

// The table is built once and gives each member's name, dispatch id, kind, parameters, result
// type, help text and body, where self is the File, a the arguments and r the result. brAttribute
// and brColumn share one body. brReadU and brReadVU pass lock -1 and brReadV passes 0. brRead
// defaults Attribute to -1, the whole item, and LockFlag to 0.
const au::InterfaceInfo& File::interface_info() {
  using Self = File;
  static const au::InterfaceInfo info(kIidFile, u"clsQuenFile", u"An open Quen file", {
    QM(u"brName", 1, kGet, PS(), VT_BSTR, u"The file name", r = Variant(self.name);),
        QM(u"brItemId", 2, kGet, PS(), VT_BSTR, u"The last item id", r = Variant(self.item_id);),
        QM(u"brClearFile", 3, kMethod, PS(), VT_EMPTY, u"Deletes every item",
           self.simple(quen::kClearFile, u"brClearFile", {});),
        QM(u"brAttribute", 4, kMethod, PS(in(u"Name", VT_BSTR)), VT_I4, u"An attribute's number",
           r = Variant(self.brAttribute(a[0].text()));),
        QM(u"brColumn", 5, kMethod, PS(in(u"Name", VT_BSTR)), VT_I4, u"An attribute's number",
           r = Variant(self.brAttribute(a[0].text()));),
        QM(u"brDelete", 6, kMethod, PS(in(u"ItemId", VT_BSTR)), VT_EMPTY, u"Deletes an item",
           self.simple(quen::kDeleteItem, u"brDeleteItem", a[0].text());),
        QM(u"brFileLock", 7, kMethod, PS(), VT_EMPTY, u"Locks the file",
           self.simple(quen::kLockFile, u"brFileLock", {});),
        QM(
            u"brFileUnlock", 8, kMethod, PS(), VT_EMPTY, u"Unlocks the file",
            try { self.simple(quen::kUnlockFile, u"brFileUnlock", {}); } catch (const QuenError&) {
              // An unlock failure is discarded, and clearing the thread's last error number leaves
              // brError nothing to report.
              last_error_number() = 0;
            }),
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
        QM(u"brWriteU", 16, kMethod, PS(ref(u"Array"), in(u"ItemId", VT_BSTR)), VT_EMPTY,
           u"Writes an item, keeping its lock",
           self.brWrite(need<DynamicArray>(a[0]), a[1].text(), Variant(-1), 0, u"brWriteU");),
        QM(u"brWriteVU", 17, kMethod, PS(ref(u"Array"), in(u"ItemId", VT_BSTR), in(u"Attribute")), VT_EMPTY,
           u"Writes an attribute, keeping the lock",
           self.brWrite(need<DynamicArray>(a[0]), a[1].text(), a[2], 0, u"brWriteVU");),
        QM(u"brWriteV", 18, kMethod, PS(ref(u"Array"), in(u"ItemId", VT_BSTR), in(u"Attribute")), VT_EMPTY,
           u"Writes an attribute", self.brWrite(need<DynamicArray>(a[0]), a[1].text(), a[2], -1, u"brWriteV");),
        QM(u"brWrite", 19, kMethod, PS(ref(u"Array"), in(u"ItemId", VT_BSTR), opt(u"Attribute"), opt(u"LockFlag")),
           VT_EMPTY, u"Writes an item or an attribute",
           self.brWrite(need<DynamicArray>(a[0]), a[1].text(), a.omitted(2) ? Variant(-1) : a[2], opt_long(a, 3, -1),
                        u"brWrite");),
        HANDLE(20), QM(u"brType", 21, kGet, PS(), VT_BSTR, u"Dict or Data", r = Variant(self.type);),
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
  return info;
}

namespace {

// Reads the Operation argument. A number is taken as the letter's character code, as the
// eQuenIndexKey constants give it, and text gives its first character. Empty text raises
// kInvalidArgument.
char16_t key_letter(const Variant& v) {
  if (au::is_numeric(v.value())) return static_cast<char16_t>(long_of(v));
  std::u16string t = text_of(v);
  if (t.empty()) throw QuenError(kInvalidArgument);
  return t[0];
}

// Writes id back only into an ItemId argument the caller actually passed.
void give_id(au::Args& a, size_t i, const std::u16string& id) {
  if (!a.omitted(i)) a[i].value() = Variant(id);
}

}  // namespace

// brMoveFirst and brMoveNext both step with kKeyNext, with MoveFirst clearing the position first.
// brFindFirst and brFindNext start with kKeyAtOrAfter and step with kKeyNext, while brFindPrevious
// and brFindLast start with kKeyLast and step with kKeyPrevious. brKey writes Key, ItemId and
// ValueCount back only on success. brKeyX writes back only ValueCount and returns the reply's id
// text as a DynamicArray, empty when no entry came back.
const au::InterfaceInfo& Index::interface_info() {
  using Self = Index;
  static const au::InterfaceInfo info(kIidIndex, u"clsQuenIndex", u"A cursor over an index", {
    QM(u"brIndexKey", 1, kGet, PS(), VT_BSTR, u"The current key", r = Variant(self.key);),
        QM(u"brIndexId", 2, kGet, PS(), VT_BSTR, u"The current item id", r = Variant(self.id);),
        QM(u"brIndexVC", 3, kGet, PS(), VT_I4, u"The current value count", r = Variant(self.vc);),
        QM(u"brName", 4, kGet, PS(), VT_BSTR, u"The correlative", r = Variant(self.correlative);),
        QM(
            u"brKey", 5, kMethod, PS(in(u"Operation"), ref(u"Key"), ref(u"ItemId"), optref(u"ValueCount")), VT_BOOL,
            u"A key operation", std::u16string k = text_of(a[1]), i = text_of(a[2]);
            int32_t n = a.omitted(3) ? 0 : long_of(a[3]); bool ok = self.brKey(key_letter(a[0]), k, i, n); if (ok) {
              a[1].value() = Variant(k);
              a[2].value() = Variant(i);
              if (!a.omitted(3)) a[3].value() = Variant(n);
            } r = Variant(ok);),
        QM(u"brKeyX", 6, kMethod, PS(ref(u"Key"), in(u"ItemId", VT_BSTR), optref(u"ValueCount")), VT_DISPATCH,
           u"Every item id of a key", std::u16string k = text_of(a[0]), i = a[1].text();
           int32_t n = a.omitted(2) ? 0 : long_of(a[2]); bool ok = self.brKey(quen::kKeyIds, k, i, n);
           if (!a.omitted(2)) a[2].value() = Variant(n);
           r = obj(DynamicArray::make(ok ? i : std::u16string(), k, {}, false));),
        QM(u"brMoveNext", 7, kMethod, PS(optref(u"ItemId")), VT_BOOL, u"The next entry",
           bool ok = self.move(quen::kKeyNext, false);
           give_id(a, 0, self.id); r = Variant(ok);),
        QM(u"brMovePrevious", 8, kMethod, PS(optref(u"ItemId")), VT_BOOL, u"The previous entry",
           bool ok = self.move(quen::kKeyPrevious, false);
           give_id(a, 0, self.id); r = Variant(ok);),
        QM(u"brMoveFirst", 9, kMethod, PS(optref(u"ItemId")), VT_BOOL, u"The first entry",
           bool ok = self.move(quen::kKeyNext, true);
           give_id(a, 0, self.id); r = Variant(ok);),
        QM(u"brMoveLast", 10, kMethod, PS(optref(u"ItemId")), VT_BOOL, u"The last entry",
           bool ok = self.move(quen::kKeyLast, false);
           give_id(a, 0, self.id); r = Variant(ok);),
        QM(u"brFindFirst", 11, kMethod, PS(in(u"Key", VT_BSTR), optref(u"ItemId")), VT_BOOL, u"Finds a key",
           bool ok = self.find(true, quen::kKeyNext, quen::kKeyAtOrAfter, a[0].text());
           give_id(a, 1, self.id); r = Variant(ok);),
        QM(u"brFindNext", 12, kMethod, PS(in(u"Key", VT_BSTR), optref(u"ItemId")), VT_BOOL, u"Finds the next key",
           bool ok = self.find(false, quen::kKeyNext, quen::kKeyAtOrAfter, a[0].text());
           give_id(a, 1, self.id); r = Variant(ok);),
        QM(u"brFindPrevious", 13, kMethod, PS(in(u"Key", VT_BSTR), optref(u"ItemId")), VT_BOOL,
           u"Finds the previous key", bool ok = self.find(false, quen::kKeyPrevious, quen::kKeyLast, a[0].text());
           give_id(a, 1, self.id); r = Variant(ok);),
        QM(u"brFindLast", 14, kMethod, PS(in(u"Key", VT_BSTR), optref(u"ItemId")), VT_BOOL, u"Finds the last key",
           bool ok = self.find(true, quen::kKeyPrevious, quen::kKeyLast, a[0].text());
           give_id(a, 1, self.id); r = Variant(ok);),
        HANDLE(15), IS_ODBC(16),
  });
  return info;
}

}  // namespace quenclodbc
