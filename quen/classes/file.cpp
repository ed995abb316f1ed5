/*
 * Wraps one open server file and the index cursors opened on it. File::rsInitialize takes its name
 * from the Connection's file_name and gets a numeric handle, which every later read, write and
 * simple verb passes. The destructor closes that handle and any dictionary handle brAttribute
 * opened. Attribute names are resolved through the file's dictionary and cached per file. Counts
 * and index maintenance run TCL through the connection and read its captured output. Index keeps
 * its position in key, id and vc and sends them back on each step.
 */
#include <cstdio>

#include "quen/classes/objects.h"

namespace quenclodbc {

namespace {

constexpr char16_t kClass[] = u"clsQuenFile";

bool starts_folded(std::u16string_view s, std::u16string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (fold(s[i]) != fold(prefix[i])) return false;
  return true;
}

// The server's payload must be a plain integer; anything else raises kTypeMismatch.
int32_t number_or_throw(const std::u16string& payload) {
  int32_t n = 0;
  if (!read_number(payload, n)) throw QuenError(kTypeMismatch);
  return n;
}

}  // namespace

std::u16string File::request(quen::Verb verb, std::initializer_list<std::u16string_view> args) {
  return channel_->request(verb, args);
}

void File::rsInitialize(Connection& c) {
  conn_ = au::ComPtr<Connection>(&c);
  channel_ = c.channel();
  env_ = c.environment();
  name = c.file_name;
  wrap(kClass, [&] { return u"rsInitialize " + name; }, [&] { handle_no = number_or_throw(request(quen::kOpenFile, {name})); });
  type = starts_folded(name, u"DICT ") || starts_folded(name, u"D ") ? u"Dict" : u"Data";
}

File::~File() {
  // Handles are copied and set to -1 first, so the members never name a handle after the close
  // attempt.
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

int32_t File::brAttribute(const std::u16string& attr) {
  last_error_number() = 0;
  return wrap(kClass, [&] { return u"brColumn " + attr; }, [&] {
    // Cache entries have the form \x01 name \x02, seven digits, \x01; attribute PRICE at 12 adds
    // "\x01PRICE\x020000012\x01". The markers stop one name from matching inside another.
    std::u16string key = u"\x01" + attr + u"\x02";
    // The cache is searched ignoring case: a name read once in any letter case is known.
    std::u16string fc, fk;
    for (char16_t c : cache_) fc += fold(c);
    for (char16_t c : key) fk += fold(c);
    if (size_t p = fc.find(fk); p != std::u16string::npos) {
      int32_t n = 0;
      // The seven characters after the key are the zero-padded number. A negative value is written
      // as "-000005", which read_number also accepts.
      read_number(cache_.substr(p + key.size(), 7), n);
      return n;
    }
    if (dict_handle == -1) {
      // A name starting "dict" uses dictionary "md"; a name starting "md" or containing ",," uses
      // "mds,,"; any other uses "dict " plus the name. It is opened once and closed by the
      // destructor.
      std::u16string dn = starts_folded(name, u"dict")                                       ? u"md"
                          : starts_folded(name, u"md") || name.find(u",,") != std::u16string::npos ? u"mds,,"
                                                                                                     : u"dict " + name;
      dict_handle = number_or_throw(request(quen::kOpenFile, {dn}));
    }
    std::u16string item = request(quen::kRead, {number_text(dict_handle), attr});
    size_t m = item.find(kAM);
    if (m == std::u16string::npos) throw QuenError(kBadColumn);
    // The number is the dictionary item's second attribute: the text after the first mark up to
    // the next, at most 999 characters. No mark, or a non-numeric value, raises kBadColumn.
    std::u16string a2 = item.substr(m + 1, 999);
    a2 = a2.substr(0, a2.find(kAM));
    double v = 0;
    if (!au::parse_number(a2, &v)) throw QuenError(kBadColumn);
    int32_t n = long_of(au::Variant(a2));
    char buf[16];
    std::snprintf(buf, sizeof buf, "%07d", n);
    cache_ += key + au::from_utf8(buf) + u"\x01";
    return n;
  });
}

int32_t File::attribute_of(const au::Variant& attribute) {
  const au::Variant& v = attribute.value();
  // Omitted means the whole item (-1). A number is used as given, and text is looked up as an
  // attribute name.
  if (v.is_omitted()) return -1;
  if (au::is_numeric(v)) return long_of(v);
  return brAttribute(text_of(v));
}

au::ComPtr<DynamicArray> File::brRead(const std::u16string& id, const au::Variant& attribute, int32_t lock,
                                      const char16_t* member) {
  return wrap(kClass, [&] { return member + (u" " + name) + u" " + id; }, [&] {
    int32_t attr = attribute_of(attribute);
    item_id = id;
    // Attribute 0 sends no request, and the item text is the id itself. A negative attribute is
    // sent as 0. A lock of 0 reads plainly; any other value reads with a lock.
    if (attr == 0) {
      item_text = id;
    } else {
      if (attr < 0) attr = 0;
      item_text = request(lock == 0 ? quen::kRead : quen::kReadLocked, {number_text(handle_no), id, number_text(attr)});
    }
    return DynamicArray::make(item_text, item_id, env_, true);
  });
}

void File::brWrite(const DynamicArray& a, const std::u16string& id, const au::Variant& attribute, int32_t lock,
                   const char16_t* member) {
  item_id = id;
  item_text = a.text();
  auto context = [&] { return member + (u" " + name) + u" " + id; };
  int32_t attr = wrap(kClass, context, [&] { return attribute_of(attribute); });
  // Attribute 0 cannot be written and raises kBadColumn before any request.
  if (attr == 0) throw RaiseLibraryError(kBadColumn, kClass, u"brWrite{u} " + name + u" " + id);
  wrap(kClass, context, [&] {
    // A positive attribute writes only that attribute; otherwise the whole item is written. A lock
    // of -1 picks the plain verb, and any other value picks the keep-lock verb.
    if (attr > 0)
      request(lock == -1 ? quen::kWriteAttribute : quen::kWriteAttributeKeepLock,
              {number_text(handle_no), id, number_text(attr), item_text});
    else
      request(lock == -1 ? quen::kWrite : quen::kWriteKeepLock, {number_text(handle_no), id, item_text});
  });
}

void File::simple(quen::Verb verb, const std::u16string& member, std::optional<std::u16string> id) {
  // item_id and item_text change only when an id is given.
  if (id) {
    item_id = *id;
    item_text.clear();
  }
  wrap(kClass, [&] { return member + u" " + name + (id ? u" " + *id : u""); }, [&] {
    if (id)
      request(verb, {number_text(handle_no), *id});
    else
      request(verb, {number_text(handle_no)});
  });
}

int32_t File::brItemCount(bool exact) {
  try {
    conn_->brExecute(au::Variant((exact ? u"COUNT " : u"ESTIMATE-COUNT ") + name), au::Variant::omitted());
    std::u16string t = conn_->tcl().captured;
    for (auto& c : t)
      if (c == u' ') c = kAM;
    if (exact) t = extract(t, 2, 0, 0);
    // Any failure, including text that does not convert, counts as 0.
    return long_of(au::Variant(t));
  } catch (const QuenError&) {
    return 0;
  }
}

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

bool File::brCreateIndex(const std::u16string& correlative, bool overwrite) {
  index_correlative = correlative;
  try {
    conn_->brExecute(au::Variant(u"CREATE-INDEX " + name + u" " + correlative + (overwrite ? u" (so" : u" (s")),
                     au::Variant::omitted());
    // Output of exactly "171" counts as failure, and a raised error also returns false.
    return conn_->tcl().captured != u"171";
  } catch (const QuenError&) {
    return false;
  }
}

void File::brDeleteIndex(const std::u16string& correlative) {
  try {
    conn_->brExecute(au::Variant(u"DELETE-INDEX " + name + u" " + correlative), au::Variant::omitted());
  } catch (const QuenError&) {
  }
}

au::ComPtr<Index> File::brRoot(const std::u16string& correlative) {
  return wrap(kClass, [&] { return u"brRoot " + name + u" " + correlative; }, [&] {
    // root must be set before rsOpen, which reads it as the correlative.
    root = correlative;
    auto i = au::ComPtr<Index>::adopt(new Index());
    i->rsOpen(*this);
    return i;
  });
}

au::ComPtr<SelectList> File::brSelect() {
  return wrap(kClass, [&] { return u"brSelect " + name; }, [&] {
    auto l = au::ComPtr<SelectList>::adopt(new SelectList());
    l->rsInitializeFile(*this);
    return l;
  });
}

// ---- index cursor ----

void Index::rsOpen(File& f) {
  file_ = au::ComPtr<File>(&f);
  channel_ = f.channel();
  file_name = f.name;
  correlative = f.root;
  wrap(u"clsQuenIndex", [&] { return u"rsOpen " + file_name + u" " + correlative; }, [&] {
    handle_no = number_or_throw(channel_->request(quen::kOpenIndex, {file_name, correlative}));
  });
}

bool Index::brKey(char16_t op, std::u16string& k, std::u16string& i, int32_t& count) {
  const std::u16string letter(1, op);
  auto context = [&] { return u"brKey " + correlative + u" " + k + u" " + i; };
  int32_t s = 0;
  std::u16string r;
  wrap(u"clsQuenIndex", context, [&] {
    r = channel_->request(quen::kIndexKey, {letter, number_text(handle_no), k, i, number_text(count)}, s);
  });
  // kNoIndexId ends the walk: it returns false and clears the error number instead of raising. Any
  // other nonzero status raises kSrvErr plus that status.
  if (s == quen::kNoIndexId) {
    last_error_number() = 0;
    return false;
  }
  if (s != quen::kOk) throw RaiseLibraryError(kSrvErr + s, u"clsQuenIndex", context());
  std::u16string_view found_key, place, found_id;
  // The reply holds the found key, a position number and the found id. Both the members and the
  // caller's arguments are updated, so the next call continues from here.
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

bool Index::move(quen::KeyOp op, bool reset) {
  // reset starts from an empty key and id. kKeyLast also sends an empty key and id with count 0;
  // every other op sends the current position and vc.
  if (reset) key.clear(), id.clear();
  std::u16string k = key, i = id;
  int32_t n = op == quen::kKeyLast ? 0 : vc;
  if (op == quen::kKeyLast) k.clear(), i.clear();
  return brKey(static_cast<char16_t>(op), k, i, n);
}

bool Index::find(bool first, quen::KeyOp step, quen::KeyOp start, const std::u16string& k) {
  auto contains = [&](const std::u16string& found) {
    std::u16string f, s;
    for (char16_t c : found) f += fold(c);
    for (char16_t c : k) s += fold(c);
    return f.find(s) != std::u16string::npos;
  };
  // A first call or a new search text starts with the start op from k; a repeat with the same text
  // steps from the current position. The result is whether the found key contains k, ignoring
  // case, so a step can move the cursor to a key that does not match. When no key is found, the
  // position is cleared.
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

}  // namespace quenclodbc
