// The driver's three handles, the diagnostics they keep and the result a statement holds.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "quen/odbc/link.h"

namespace quenodbc {

struct Diag {
  std::string state;
  std::string message;
};

struct Handle {
  SQLSMALLINT type;
  std::vector<Diag> diags;
  explicit Handle(SQLSMALLINT t) : type(t) {}
  SQLRETURN fail(const char* state, std::string message) {
    diags.push_back({state, "[Penlow][QuenODBC]" + std::move(message)});
    return SQL_ERROR;
  }
  void warn(const char* state, std::string message) {
    diags.push_back({state, "[Penlow][QuenODBC]" + std::move(message)});
  }
};

struct Env : Handle {
  Env() : Handle(SQL_HANDLE_ENV) {}
};

struct Dbc : Handle {
  explicit Dbc(Env* e) : Handle(SQL_HANDLE_DBC), env(e) {}
  Env* env;
  Link link;
  std::string account;
  std::string server;
  // Why a connection that was made is closed now (a time-out, a lost server); empty otherwise.
  std::string lost;
  // Set by the application; 0 means none was asked for.
  SQLUINTEGER login_timeout = 0;
  SQLUINTEGER connection_timeout = 0;
  // The data source's bounds for when the application asks for none (0 there: no bound).
  unsigned default_login_timeout = 15;
  unsigned default_timeout = 60;
  // Connected through a wide entry point: its reply column is a wide one.
  bool wide = false;
  // WIDEHIGHBYTES: the wide entry points take U+FF80..U+FFFF as the bytes 0x80..0xFF.
  bool wide_high_bytes = false;
  // One request at a time per connection, whichever thread sends it.
  std::mutex busy;
};

struct Column {
  std::string name;
  SQLSMALLINT type;  // SQL_VARCHAR, SQL_LONGVARCHAR, SQL_WLONGVARCHAR, SQL_SMALLINT, SQL_INTEGER
  SQLULEN size;
};

// A result as rows of texts; a number column holds its decimal text, SQL NULL no value.
struct Result {
  std::vector<Column> columns;
  std::vector<std::vector<std::optional<std::string>>> rows;
};

struct Binding {
  SQLSMALLINT ctype = 0;
  SQLPOINTER buffer = nullptr;
  SQLLEN length = 0;
  SQLLEN* indicator = nullptr;
};

struct Stmt : Handle {
  explicit Stmt(Dbc* d) : Handle(SQL_HANDLE_STMT), dbc(d) {}
  Dbc* dbc;
  std::optional<Result> result;
  size_t row = 0;  // rows fetched; the current row is row - 1
  bool done = false;
  // Reading one column in pieces: which column, and how far (bytes or characters).
  SQLUSMALLINT piece_column = 0;
  size_t piece_offset = 0;
  bool piece_done = false;
  std::string prepared;
  SQLULEN query_timeout = 0;
  std::vector<Binding> bindings;  // index 0 is column 1

  void close() {
    result.reset();
    row = 0;
    done = false;
    piece_column = 0;
    piece_offset = 0;
    piece_done = false;
  }
};

}  // namespace quenodbc
