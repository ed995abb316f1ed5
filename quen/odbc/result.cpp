// A statement's result: fetching, reading columns in pieces or into bound buffers, describing.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "quen/odbc/driver.h"

namespace quenodbc {

namespace {

// SQL_WVARCHAR counts as text here, as it does in default_ctype.
bool is_text(SQLSMALLINT type) {
  return type == SQL_VARCHAR || type == SQL_LONGVARCHAR || type == SQL_WLONGVARCHAR || type == SQL_WVARCHAR;
}

// The C type SQL_C_DEFAULT stands for: wide text to SQL_C_WCHAR, the two integer types to their
// signed C forms, anything else to SQL_C_CHAR.
SQLSMALLINT default_ctype(SQLSMALLINT type) {
  switch (type) {
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR: return SQL_C_WCHAR;
    case SQL_SMALLINT: return SQL_C_SSHORT;
    case SQL_INTEGER: return SQL_C_SLONG;
    default: return SQL_C_CHAR;
  }
}

// The value is checked against T's limits, taken as long long, before being written: 40000 into
// int16_t fails with 22003 and leaves the buffer alone. The indicator gets sizeof(T).
template <typename T>
SQLRETURN put_integer(long long v, SQLPOINTER buf, SQLLEN* ind, Handle& h) {
  if (v < static_cast<long long>(std::numeric_limits<T>::min()) ||
      v > static_cast<long long>(std::numeric_limits<T>::max()))
    return h.fail("22003", "Numeric value out of range");
  if (buf != nullptr) {
    T t = static_cast<T>(v);
    std::memcpy(buf, &t, sizeof t);
  }
  if (ind != nullptr) *ind = sizeof(T);
  return SQL_SUCCESS;
}

// A number column, or a text that holds one, as the application's number type.
SQLRETURN put_number(const std::string& text, SQLSMALLINT ctype, SQLPOINTER buf, SQLLEN* ind, Handle& h) {
  // The whole text must parse: "12.5" works, while "12.5x" or an empty text fails with 22018.
  if (ctype == SQL_C_DOUBLE || ctype == SQL_C_FLOAT) {
    double d = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
    if (ec != std::errc() || end != text.data() + text.size())
      return h.fail("22018", "Invalid character value for cast specification");
    if (ctype == SQL_C_FLOAT) {
      float f = static_cast<float>(d);
      if (buf != nullptr) std::memcpy(buf, &f, sizeof f);
      if (ind != nullptr) *ind = sizeof f;
    } else {
      if (buf != nullptr) std::memcpy(buf, &d, sizeof d);
      if (ind != nullptr) *ind = sizeof d;
    }
    return SQL_SUCCESS;
  }
  // Integer C types parse the text as a decimal integer first; a text column holding "abc" fails
  // here with 22018 before any range check.
  long long v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size())
    return h.fail("22018", "Invalid character value for cast specification");
  switch (ctype) {
    case SQL_C_SHORT:
    case SQL_C_SSHORT: return put_integer<int16_t>(v, buf, ind, h);
    case SQL_C_USHORT: return put_integer<uint16_t>(v, buf, ind, h);
    case SQL_C_LONG:
    case SQL_C_SLONG: return put_integer<int32_t>(v, buf, ind, h);
    case SQL_C_ULONG: return put_integer<uint32_t>(v, buf, ind, h);
    case SQL_C_TINYINT:
    case SQL_C_STINYINT: return put_integer<int8_t>(v, buf, ind, h);
    case SQL_C_UTINYINT: return put_integer<uint8_t>(v, buf, ind, h);
    case SQL_C_SBIGINT: return put_integer<int64_t>(v, buf, ind, h);
    case SQL_C_UBIGINT: return put_integer<uint64_t>(v < 0 ? -1 : v, buf, ind, h);
    default: return h.fail("07006", "Restricted data type attribute violation");
  }
}

// One value into the application's buffer. `offset` is how much of a text earlier calls gave
// (bytes, or characters for SQL_C_WCHAR: one per byte, the code of the byte).
SQLRETURN convert(const std::optional<std::string>& value, SQLSMALLINT coltype, SQLSMALLINT ctype, SQLPOINTER buf,
                  SQLLEN len, SQLLEN* ind, size_t& offset, bool& whole, Handle& h) {
  if (ctype == SQL_C_DEFAULT) ctype = default_ctype(coltype);
  if (!value) {
    if (ind == nullptr) return h.fail("22002", "Indicator variable required but not supplied");
    *ind = SQL_NULL_DATA;
    whole = true;
    return SQL_SUCCESS;
  }
  const std::string& v = *value;
  // Number C types are written in one go, so the value counts as whole even when the conversion
  // fails.
  if (ctype != SQL_C_CHAR && ctype != SQL_C_WCHAR && ctype != SQL_C_BINARY) {
    whole = true;
    return put_number(v, ctype, buf, ind, h);
  }
  if (len < 0) return h.fail("HY090", "Invalid string or buffer length");
  // How much is left after earlier pieces. Example: "hello" into SQL_C_CHAR with len 4 gives room
  // 3, copies "hel" plus a terminator, sets offset 3 and ind 5, and warns 01004; the next call has
  // left 2, ind 2, and copies "lo" whole.
  size_t left = v.size() - std::min(offset, v.size());
  size_t unit = ctype == SQL_C_WCHAR ? sizeof(SQLWCHAR) : 1;
  size_t terminator = ctype == SQL_C_BINARY ? 0 : unit;
  // The indicator is the remaining length in bytes: two bytes per character for SQL_C_WCHAR, not
  // counting the terminator.
  if (ind != nullptr) *ind = static_cast<SQLLEN>(left * unit);
  if (buf == nullptr) return SQL_SUCCESS;  // the length alone
  // SQL_C_BINARY needs no terminator, so all `len` bytes take data; a buffer too small even for
  // the terminator takes no data.
  size_t room = static_cast<size_t>(len) >= terminator ? (static_cast<size_t>(len) - terminator) / unit : 0;
  size_t n = std::min(left, room);
  const char* from = v.data() + (v.size() - left);
  if (ctype == SQL_C_WCHAR) {
    auto* out = static_cast<SQLWCHAR*>(buf);
    // Each byte becomes one wide character with the byte's code, so 0xE9 becomes U+00E9; bytes are
    // never joined into multi-byte characters.
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<SQLWCHAR>(static_cast<unsigned char>(from[i]));
    // A wide buffer of one byte has room for neither data nor terminator, so nothing is written.
    if (static_cast<size_t>(len) >= terminator) out[n] = 0;
  } else {
    std::memcpy(buf, from, n);
    // A zero-length buffer gets no terminator, since it has no byte to hold one.
    if (terminator != 0 && len > 0) static_cast<char*>(buf)[n] = '\0';
  }
  // Advances past what was copied, so the next piece starts where this one stopped.
  offset = v.size() - left + n;
  if (n < left) {
    h.warn("01004", "String data, right truncated");
    return SQL_SUCCESS_WITH_INFO;
  }
  whole = true;
  return SQL_SUCCESS;
}

const Column* column_of(Stmt& s, SQLUSMALLINT col) {
  if (col < 1 || col > s.result->columns.size()) return nullptr;
  return &s.result->columns[col - 1];
}

}  // namespace

SQLRETURN fetch(Stmt& s) {
  s.diags.clear();
  // Only a statement holding a result has a cursor to move.
  if (!s.result) return s.fail("24000", "Invalid cursor state");
  // Any column being read in pieces starts over on the next row.
  s.piece_column = 0;
  if (s.row >= s.result->rows.size()) {
    s.done = true;
    // Past the end, row is left one beyond the last row and `done` is set, so get_data refuses and
    // each further fetch returns SQL_NO_DATA again.
    s.row = s.result->rows.size() + 1;
    return SQL_NO_DATA;
  }
  ++s.row;
  SQLRETURN r = SQL_SUCCESS;
  const auto& values = s.result->rows[s.row - 1];
  // Bindings beyond the row's width are ignored; each bound column is converted in full from
  // offset 0.
  for (size_t i = 0; i < s.bindings.size() && i < values.size(); ++i) {
    const Binding& b = s.bindings[i];
    // Slots filled in by bind_col's resize, or bound with neither buffer nor indicator, are
    // skipped.
    if (b.buffer == nullptr && b.indicator == nullptr) continue;
    size_t offset = 0;
    bool whole = false;
    SQLRETURN one =
        convert(values[i], s.result->columns[i].type, b.ctype, b.buffer, b.length, b.indicator, offset, whole, s);
    // The row has already advanced; columns after the failing one are left unwritten.
    if (one == SQL_ERROR) return one;
    if (one == SQL_SUCCESS_WITH_INFO) r = one;
  }
  return r;
}

SQLRETURN get_data(Stmt& s, SQLUSMALLINT col, SQLSMALLINT ctype, SQLPOINTER buf, SQLLEN len, SQLLEN* ind) {
  s.diags.clear();
  // row == 0 means nothing was fetched yet; `done` means the fetch went past the end.
  if (!s.result || s.row == 0 || s.done) return s.fail("24000", "Invalid cursor state");
  const Column* c = column_of(s, col);
  if (c == nullptr) return s.fail("07009", "Invalid descriptor index");
  // Switching columns restarts the new column from its start, so going from column 1 to 2 and back
  // reads column 1 again from offset 0.
  if (s.piece_column != col) {
    s.piece_column = col;
    s.piece_offset = 0;
    s.piece_done = false;
  }
  // A column already given whole: the next call says so, as for any column read in pieces.
  if (s.piece_done) return SQL_NO_DATA;
  bool known = ctype == SQL_C_DEFAULT || ctype == SQL_C_CHAR || ctype == SQL_C_WCHAR || ctype == SQL_C_BINARY ||
               ctype == SQL_C_SHORT || ctype == SQL_C_SSHORT || ctype == SQL_C_USHORT || ctype == SQL_C_LONG ||
               ctype == SQL_C_SLONG || ctype == SQL_C_ULONG || ctype == SQL_C_TINYINT || ctype == SQL_C_STINYINT ||
               ctype == SQL_C_UTINYINT || ctype == SQL_C_SBIGINT || ctype == SQL_C_UBIGINT || ctype == SQL_C_DOUBLE ||
               ctype == SQL_C_FLOAT;
  // Unknown C types are refused here, before convert, which would otherwise send them to
  // put_number.
  if (!known) return s.fail("07006", "Restricted data type attribute violation");
  bool whole = false;
  SQLRETURN r = convert(s.result->rows[s.row - 1][col - 1], c->type, ctype, buf, len, ind, s.piece_offset, whole, s);
  // Only a length asked for (no buffer) leaves the column to be read.
  if (whole) s.piece_done = true;
  return r;
}

SQLRETURN bind_col(Stmt& s, SQLUSMALLINT col, SQLSMALLINT ctype, SQLPOINTER buf, SQLLEN len, SQLLEN* ind) {
  s.diags.clear();
  // Column 0 would be the bookmark column.
  if (col < 1) return s.fail("07009", "Invalid descriptor index (bookmarks are not supported)");
  if (len < 0) return s.fail("HY090", "Invalid string or buffer length");
  // Grows the list with empty bindings, which fetch skips; binding column 5 first gives slots 1 to
  // 4 empty bindings.
  if (s.bindings.size() < col) s.bindings.resize(col);
  // Rebinding a column replaces its earlier binding; a null buffer and a null indicator together
  // leave it skipped by fetch.
  s.bindings[col - 1] = {ctype, buf, len, ind};
  return SQL_SUCCESS;
}

SQLRETURN free_stmt(Stmt& s, SQLUSMALLINT option) {
  s.diags.clear();
  switch (option) {
    case SQL_CLOSE: s.close(); return SQL_SUCCESS;
    // The statement deletes itself; nothing may touch `s` after this.
    case SQL_DROP: delete &s; return SQL_SUCCESS;
    case SQL_UNBIND: s.bindings.clear(); return SQL_SUCCESS;
    // Nothing to reset: parameters are never bound.
    case SQL_RESET_PARAMS: return SQL_SUCCESS;
    default: return s.fail("HY092", "Invalid attribute/option identifier");
  }
}

SQLRETURN describe_col(Stmt& s, SQLUSMALLINT col, std::string& name, SQLSMALLINT* type, SQLULEN* size,
                       SQLSMALLINT* digits, SQLSMALLINT* nullable) {
  s.diags.clear();
  if (!s.result) return s.fail("24000", "Invalid cursor state");
  const Column* c = column_of(s, col);
  if (c == nullptr) return s.fail("07009", "Invalid descriptor index");
  name = c->name;
  if (type != nullptr) *type = c->type;
  if (size != nullptr) *size = c->size;
  if (digits != nullptr) *digits = 0;
  // Number columns and the column named REPLY are never null; any other text column may be.
  if (nullable != nullptr) *nullable = is_text(c->type) && c->name != "REPLY" ? SQL_NULLABLE : SQL_NO_NULLS;
  return SQL_SUCCESS;
}

SQLRETURN col_attribute(Stmt& s, SQLUSMALLINT col, SQLUSMALLINT field, std::string& text, bool& text_field,
                        SQLLEN* number) {
  s.diags.clear();
  text_field = false;
  if (!s.result) return s.fail("24000", "Invalid cursor state");
  // The column count is asked of the result as a whole, so no column number is checked.
  if (field == SQL_DESC_COUNT || field == SQL_COLUMN_COUNT) {
    if (number != nullptr) *number = static_cast<SQLLEN>(s.result->columns.size());
    return SQL_SUCCESS;
  }
  const Column* c = column_of(s, col);
  if (c == nullptr) return s.fail("07009", "Invalid descriptor index");
  bool wide = c->type == SQL_WLONGVARCHAR || c->type == SQL_WVARCHAR;
  SQLLEN value = 0;
  switch (field) {
    // A text column is as long as its longest value, so a buffer of that size plus one takes it whole.
    case SQL_COLUMN_LENGTH:
    case SQL_DESC_LENGTH:
    case SQL_COLUMN_PRECISION:
    case SQL_DESC_PRECISION:
    case SQL_DESC_DISPLAY_SIZE: value = static_cast<SQLLEN>(c->size); break;
    // A wide column takes two bytes per character with unixODBC's two-byte SQLWCHAR: size 100
    // gives 200.
    case SQL_DESC_OCTET_LENGTH: value = static_cast<SQLLEN>(c->size * (wide ? sizeof(SQLWCHAR) : 1)); break;
    case SQL_COLUMN_TYPE:
    case SQL_DESC_TYPE: value = c->type; break;
    case SQL_COLUMN_NULLABLE:
    case SQL_DESC_NULLABLE: {
      SQLSMALLINT n = 0;
      // Reuses describe_col's nullability rule; the name it writes into `text` is ignored, since
      // text_field stays false.
      describe_col(s, col, text, nullptr, nullptr, nullptr, &n);
      value = n;
      break;
    }
    case SQL_DESC_UNSIGNED: value = is_text(c->type) ? SQL_TRUE : SQL_FALSE; break;
    case SQL_DESC_SEARCHABLE: value = SQL_PRED_NONE; break;
    case SQL_DESC_UPDATABLE: value = SQL_ATTR_READONLY; break;
    case SQL_DESC_CASE_SENSITIVE: value = is_text(c->type) ? SQL_TRUE : SQL_FALSE; break;
    case SQL_DESC_NUM_PREC_RADIX: value = is_text(c->type) ? 0 : 10; break;
    case SQL_COLUMN_NAME:
    case SQL_DESC_NAME:
    case SQL_DESC_LABEL:
    case SQL_DESC_BASE_COLUMN_NAME:
      text = c->name;
      text_field = true;
      return SQL_SUCCESS;
    case SQL_DESC_TYPE_NAME:
      // SQL_WVARCHAR is tested as wide first and so also gets "WLONGVARCHAR".
      text = c->type == SQL_INTEGER    ? "INTEGER"
             : c->type == SQL_SMALLINT ? "SMALLINT"
             : wide                    ? "WLONGVARCHAR"
             : c->type == SQL_VARCHAR  ? "VARCHAR"
                                       : "LONGVARCHAR";
      text_field = true;
      return SQL_SUCCESS;
    case SQL_DESC_TABLE_NAME:
    case SQL_DESC_BASE_TABLE_NAME:
    case SQL_DESC_SCHEMA_NAME:
    case SQL_DESC_CATALOG_NAME:
    case SQL_DESC_LITERAL_PREFIX:
    case SQL_DESC_LITERAL_SUFFIX:
    case SQL_DESC_LOCAL_TYPE_NAME:
      // An empty text, since the result belongs to no table, schema or catalog and its types need
      // no literal marks.
      text.clear();
      text_field = true;
      return SQL_SUCCESS;
    // Any field not handled above reads as 0 rather than failing.
    default: value = 0; break;
  }
  if (number != nullptr) *number = value;
  return SQL_SUCCESS;
}

}  // namespace quenodbc
