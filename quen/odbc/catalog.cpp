// Catalog calls. A Quen account has no SQL tables; what a tool that asks for them can use is the
// list of the account's files (the items of its master dictionary MD that are file pointers, D),
// each shown as a table of two columns: ID, the item id, and RECORD, the whole item. Nothing can
// be selected from them; they name what the requests can open. Calls about keys, privileges and
// procedures are refused with a message that names them.
#include <algorithm>
#include <string>
#include <vector>

#include "quen/odbc/driver.h"
#include "quen/protocol/quen_protocol.h"

namespace quenodbc {

namespace {

// A search pattern of the catalog calls: % any run, _ any one character, \ takes the next literally.
bool like(std::string_view text, std::string_view pattern) {
  if (pattern.empty()) return text.empty();
  char p = pattern[0];
  if (p == '%') {
    for (size_t i = 0; i <= text.size(); ++i)
      if (like(text.substr(i), pattern.substr(1))) return true;
    return false;
  }
  size_t used = 1;
  if (p == '\\' && pattern.size() > 1) {
    p = pattern[1];
    used = 2;
  } else if (p == '_') {
    return !text.empty() && like(text.substr(1), pattern.substr(1));
  }
  return !text.empty() && text[0] == p && like(text.substr(1), pattern.substr(used));
}

bool matches(const Arg& pattern, std::string_view name) { return !pattern || like(name, *pattern); }

// Catalog and schema: the driver has neither, so only "no restriction" finds anything.
bool any(const Arg& a) { return !a || a->empty() || *a == "%"; }

SQLSMALLINT text_type(const Stmt& s) { return s.dbc->wide ? SQLSMALLINT{SQL_WVARCHAR} : SQLSMALLINT{SQL_VARCHAR}; }

// One request whose status the caller reads; false (with the statement's diagnostic) when the
// request did not get through or the reply is malformed.
bool call(Stmt& s, const std::string& request, int32_t& status, std::string& payload) {
  std::string reply;
  if (send(s, request, reply) != SQL_SUCCESS) return false;
  std::string_view p;
  if (!quen::parse_reply<char>(reply, status, p)) {
    s.fail("08S01", "Communication link failure: the server's reply has no status");
    return false;
  }
  payload = std::string(p);
  return true;
}

// The account's files, in the order MD gives them. False with the statement's diagnostic.
bool files(Stmt& s, std::vector<std::string>& out) {
  int32_t status = 0;
  std::string md;
  if (!call(s, quen::request<char>(quen::kOpenFile, {"MD"}), status, md)) return false;
  if (status != quen::kOk) {
    s.fail("HY000", "The account's master dictionary MD cannot be opened (status " + std::to_string(status) + ")");
    return false;
  }
  std::string list;
  bool ok = call(s, quen::request<char>(quen::kOpenList, {md}), status, list);
  std::vector<std::string> ids;
  if (ok && status == quen::kOk) {
    for (;;) {
      std::string block;
      if (!call(s, quen::request<char>(quen::kNextBlock, {list}), status, block)) return false;
      for (size_t a = 0; !block.empty() && a <= block.size();) {
        size_t b = block.find(quen::kAM, a);
        if (b == std::string::npos) b = block.size();
        if (b > a) ids.push_back(block.substr(a, b - a));
        a = b + 1;
      }
      if (status != quen::kOk) break;  // the end of the list comes with its last block
    }
    if (status != quen::kEndOfList) {
      s.fail("HY000", "MD could not be listed (status " + std::to_string(status) + ")");
      return false;
    }
  }
  out.clear();
  for (const std::string& id : ids) {
    std::string type;
    if (!call(s, quen::request<char>(quen::kRead, {md, id, "1"}), status, type)) return false;
    if (status == quen::kOk && type.substr(0, type.find(' ')) == "D") out.push_back(id);
  }
  std::string ignored;
  call(s, quen::request<char>(quen::kCloseFile, {md}), status, ignored);
  return true;
}

Column text(const char* name, SQLULEN size, SQLSMALLINT type) { return {name, type, size}; }
Column small(const char* name) { return {name, SQL_SMALLINT, 5}; }
Column integer(const char* name) { return {name, SQL_INTEGER, 10}; }

// A text column is as wide as its longest value, so that a client sizing its display or its
// buffer from the column fits every row and no more.
Result fitted(Result r) {
  for (size_t c = 0; c < r.columns.size(); ++c) {
    if (r.columns[c].type == SQL_SMALLINT || r.columns[c].type == SQL_INTEGER) continue;
    size_t longest = 1;
    for (const auto& row : r.rows)
      if (row[c]) longest = std::max(longest, row[c]->size());
    r.columns[c].size = longest;
  }
  return r;
}

using Value = std::optional<std::string>;
Value num(long v) { return std::to_string(v); }

}  // namespace

SQLRETURN tables(Stmt& s, const Arg& catalog, const Arg& schema, const Arg& table, const Arg& types) {
  s.diags.clear();
  s.close();
  SQLSMALLINT t = text_type(s);
  Result r;
  r.columns = {text("TABLE_CAT", 128, t), text("TABLE_SCHEM", 128, t), text("TABLE_NAME", 255, t),
               text("TABLE_TYPE", 128, t), text("REMARKS", 254, t)};
  bool empty_name = [](const Arg& a) { return a && a->empty(); }(table);
  if (types && *types == "%" && catalog && catalog->empty() && schema && schema->empty() && empty_name) {
    // The table types asked for: files are the one type.
    r.rows.push_back({std::nullopt, std::nullopt, std::nullopt, std::string("TABLE"), std::nullopt});
  } else if ((catalog && *catalog == "%" && schema && schema->empty() && empty_name) ||
             (schema && *schema == "%" && catalog && catalog->empty() && empty_name)) {
    // Catalogs or schemas asked for: there are none.
  } else if (any(catalog) && any(schema) &&
             (!types || types->empty() || types->find("TABLE") != std::string::npos || *types == "%")) {
    std::vector<std::string> names;
    if (!files(s, names)) return SQL_ERROR;
    for (const std::string& n : names)
      if (matches(table, n)) r.rows.push_back({std::nullopt, std::nullopt, n, std::string("TABLE"), std::nullopt});
  }
  s.result = fitted(std::move(r));
  return SQL_SUCCESS;
}

SQLRETURN columns(Stmt& s, const Arg& catalog, const Arg& schema, const Arg& table, const Arg& column) {
  s.diags.clear();
  s.close();
  SQLSMALLINT t = text_type(s);
  Result r;
  r.columns = {text("TABLE_CAT", 128, t),    text("TABLE_SCHEM", 128, t), text("TABLE_NAME", 255, t),
               text("COLUMN_NAME", 128, t),  small("DATA_TYPE"),          text("TYPE_NAME", 128, t),
               integer("COLUMN_SIZE"),       integer("BUFFER_LENGTH"),    small("DECIMAL_DIGITS"),
               small("NUM_PREC_RADIX"),      small("NULLABLE"),           text("REMARKS", 254, t),
               text("COLUMN_DEF", 254, t),   small("SQL_DATA_TYPE"),      small("SQL_DATETIME_SUB"),
               integer("CHAR_OCTET_LENGTH"), integer("ORDINAL_POSITION"), text("IS_NULLABLE", 3, t)};
  if (any(catalog) && any(schema)) {
    std::vector<std::string> names;
    if (!files(s, names)) return SQL_ERROR;
    const bool wide = s.dbc->wide;
    struct Def {
      const char* name;
      long type;
      const char* type_name;
      long size;
      const char* remarks;
    };
    const Def defs[] = {{"ID", wide ? SQL_WVARCHAR : SQL_VARCHAR, wide ? "WVARCHAR" : "VARCHAR", 255, "the item id"},
                        {"RECORD", wide ? SQL_WLONGVARCHAR : SQL_LONGVARCHAR, wide ? "WLONGVARCHAR" : "LONGVARCHAR",
                         quen::kMaxFrame, "the whole item, its attributes separated by marks"}};
    for (const std::string& n : names) {
      if (!matches(table, n)) continue;
      long position = 0;
      for (const Def& d : defs) {
        ++position;
        if (!matches(column, d.name)) continue;
        r.rows.push_back({std::nullopt, std::nullopt, n, std::string(d.name), num(d.type), std::string(d.type_name),
                          num(d.size), num(d.size), std::nullopt, std::nullopt, num(SQL_NO_NULLS),
                          std::string(d.remarks), std::nullopt, num(d.type), std::nullopt, num(d.size), num(position),
                          std::string("NO")});
      }
    }
  }
  s.result = fitted(std::move(r));
  return SQL_SUCCESS;
}

SQLRETURN type_info(Stmt& s, SQLSMALLINT type) {
  s.diags.clear();
  s.close();
  SQLSMALLINT t = text_type(s);
  Result r;
  r.columns = {text("TYPE_NAME", 128, t),
               small("DATA_TYPE"),
               integer("COLUMN_SIZE"),
               text("LITERAL_PREFIX", 8, t),
               text("LITERAL_SUFFIX", 8, t),
               text("CREATE_PARAMS", 128, t),
               small("NULLABLE"),
               small("CASE_SENSITIVE"),
               small("SEARCHABLE"),
               small("UNSIGNED_ATTRIBUTE"),
               small("FIXED_PREC_SCALE"),
               small("AUTO_UNIQUE_VALUE"),
               text("LOCAL_TYPE_NAME", 128, t),
               small("MINIMUM_SCALE"),
               small("MAXIMUM_SCALE"),
               small("SQL_DATA_TYPE"),
               small("SQL_DATETIME_SUB"),
               integer("NUM_PREC_RADIX"),
               small("INTERVAL_PRECISION")};
  struct Def {
    const char* name;
    long type;
  };
  for (Def d : {Def{"VARCHAR", SQL_VARCHAR}, Def{"LONGVARCHAR", SQL_LONGVARCHAR}, Def{"WVARCHAR", SQL_WVARCHAR},
                Def{"WLONGVARCHAR", SQL_WLONGVARCHAR}}) {
    if (type != SQL_ALL_TYPES && type != d.type) continue;
    r.rows.push_back({std::string(d.name), num(d.type), num(quen::kMaxFrame), std::nullopt, std::nullopt, std::nullopt,
                      num(SQL_NO_NULLS), num(SQL_TRUE), num(SQL_PRED_NONE), std::nullopt, num(SQL_FALSE), std::nullopt,
                      std::nullopt, std::nullopt, std::nullopt, num(d.type), std::nullopt, std::nullopt, std::nullopt});
  }
  s.result = fitted(std::move(r));
  return SQL_SUCCESS;
}

SQLRETURN refuse_catalog(Stmt& s, const char* call) {
  s.diags.clear();
  s.close();
  return s.fail("HYC00", std::string(call) +
                             " is not supported: Quen files have no keys, privileges or procedures to describe. "
                             "SQLTables lists the account's files.");
}

}  // namespace quenodbc
