// The server's own string and conversion functions. Several send their numbers before their
// strings, in an order that differs from the parameters'.
#include "internal.h"

using namespace ovclnt;

namespace {

// Used by VTIConv and VTOConv, which differ only in the procedure number. The status is zeroed
// first, so it reads 0 on every path where the reply's value is not stored. The text goes out
// before the conversion code, although the parameters list the code first. The reply carries three
// values: the conversion status is the second and the converted text is the third.
int32_t conversion(int32_t code_number, int32_t code_length, const char* conversion, int32_t text_length,
                   const char* text, VTBuffer* result, int32_t* conversion_status) {
  put(conversion_status, 0);
  SESSION(s);
  Request q(code_number);
  q.binary(text_length, text).binary(code_length, conversion);
  Reply r(3);
  int st = call(*s, q, r);
  if (st == 0) {
    put(conversion_status, r.integer(2));
    // The copy's own status replaces the call's 0. A result that cannot be stored is therefore
    // reported to the caller, even though the server call succeeded.
    st = r.copy_to(3, result);
  }
  return st;
}

// A null buffer goes out as a counted string of length 0 with null data, the same as an empty
// buffer. This lets the in-place calls below accept a VTBuffer that has never been filled.
int32_t length_of(const VTBuffer* b) { return b ? b->length : 0; }
const char* data_of(const VTBuffer* b) { return b ? b->data : nullptr; }

}  // namespace

extern "C" {

int32_t VTIConv(int32_t code_length, const char* conv, int32_t text_length, const char* text, VTBuffer* result,
                int32_t* conversion_status) {
  return conversion(proc::kIConv, code_length, conv, text_length, text, result, conversion_status);
}

int32_t VTOConv(int32_t code_length, const char* conv, int32_t text_length, const char* text, VTBuffer* result,
                int32_t* conversion_status) {
  return conversion(proc::kOConv, code_length, conv, text_length, text, result, conversion_status);
}

// The format buffer is both the second input and, on success, the place the third reply value is
// written by replace. The code is zeroed first and takes the reply's second value only when the
// call returns 0.
int32_t VTFmt(int32_t text_length, const char* text, VTBuffer* format, int32_t* code) {
  put(code, 0);
  SESSION(s);
  Request q(proc::kFmt);
  q.binary(text_length, text).binary(length_of(format), data_of(format));
  Reply r(3);
  int st = call(*s, q, r);
  if (st == 0) {
    put(code, r.integer(2));
    st = r.replace(3, format);
  }
  return st;
}

// The three position numbers are sent before the array, the reverse of the parameter order.
int32_t VTExtract(int32_t array_length, const char* array, int32_t field, int32_t value, int32_t subvalue,
                  VTBuffer* result) {
  SESSION(s);
  Request q(proc::kExtract);
  q.integer(field).integer(value).integer(subvalue).binary(array_length, array);
  return buffer_result(*s, q, result);
}

// The new text is sent before the array it goes into. The array buffer is then overwritten in
// place with the server's third value.
int32_t VTReplace(VTBuffer* array, int32_t field, int32_t value, int32_t subvalue, int32_t text_length,
                  const char* text) {
  SESSION(s);
  Request q(proc::kReplace);
  q.integer(field).integer(value).integer(subvalue).binary(text_length, text);
  q.binary(length_of(array), data_of(array));
  return replace_result(*s, q, array);
}

int32_t VTInsert(VTBuffer* array, int32_t field, int32_t value, int32_t subvalue, int32_t text_length,
                 const char* text) {
  SESSION(s);
  Request q(proc::kInsert);
  q.integer(field).integer(value).integer(subvalue).binary(text_length, text);
  q.binary(length_of(array), data_of(array));
  return replace_result(*s, q, array);
}

int32_t VTStrDel(VTBuffer* array, int32_t field, int32_t value, int32_t subvalue) {
  SESSION(s);
  Request q(proc::kStrDel);
  q.integer(field).integer(value).integer(subvalue).binary(length_of(array), data_of(array));
  return replace_result(*s, q, array);
}

// Both outputs are zeroed before the call, so a failed or refused call leaves them at 0. The array
// goes out before the searched-for text, opposite to the parameters, and the order text comes
// last.
int32_t VTLocate(int32_t text_length, const char* text, int32_t array_length, const char* array, int32_t field,
                 int32_t value, int32_t subvalue, int32_t order_length, const char* order, int32_t* first,
                 int32_t* second) {
  put(first, 0);
  put(second, 0);
  SESSION(s);
  Request q(proc::kLocate);
  q.integer(field).integer(value).integer(subvalue).binary(array_length, array).binary(text_length, text);
  q.binary(order_length, order);
  Reply r(3);
  int st = call(*s, q, r);
  if (st == 0) {
    put(first, r.integer(2));
    put(second, r.integer(3));
  }
  return st;
}

int32_t VTCount(int32_t text_length, const char* text, int32_t sub_length, const char* substring, int32_t* count) {
  SESSION(s);
  Request q(proc::kCount);
  q.binary(text_length, text).binary(sub_length, substring);
  return integer_result(*s, q, count);
}

int32_t VTDCount(int32_t text_length, const char* text, int32_t delimiter_length, const char* delimiter,
                 int32_t* count) {
  SESSION(s);
  Request q(proc::kDCount);
  q.binary(text_length, text).binary(delimiter_length, delimiter);
  return integer_result(*s, q, count);
}

// The reply carries four values: the field is the second, and the third and fourth are stored on
// the session for VTCol1 and VTCol2. The columns are stored before the copy, so they change even
// when copying the field fails.
int32_t VTField(int32_t text_length, const char* text, int32_t delimiter_length, const char* delimiter,
                int32_t occurrence, int32_t count, VTBuffer* result) {
  SESSION(s);
  Request q(proc::kField);
  q.integer(occurrence).integer(count).binary(text_length, text).binary(delimiter_length, delimiter);
  Reply r(4);
  int st = call(*s, q, r);
  if (st == 0) {
    s->column1 = r.integer(3);
    s->column2 = r.integer(4);
    st = r.copy_to(2, result);
  }
  return st;
}

int32_t VTFieldStore(int32_t text_length, const char* text, int32_t delimiter_length, const char* delimiter,
                     int32_t start, int32_t count, int32_t new_length, const char* new_text, VTBuffer* result) {
  SESSION(s);
  Request q(proc::kFieldStore);
  q.integer(start).integer(count).binary(text_length, text).binary(delimiter_length, delimiter);
  q.binary(new_length, new_text);
  return buffer_result(*s, q, result);
}

// There is no output parameter: the server's answer is the status that call returns.
int32_t VTAlpha(int32_t text_length, const char* text) {
  SESSION(s);
  Request q(proc::kAlpha);
  q.binary(text_length, text);
  Reply r(1);
  return call(*s, q, r);
}

int32_t VTConvert(int32_t from_length, const char* from, int32_t to_length, const char* to, VTBuffer* text) {
  SESSION(s);
  Request q(proc::kConvert);
  q.binary(from_length, from).binary(to_length, to).binary(length_of(text), data_of(text));
  return replace_result(*s, q, text);
}

int32_t VTLower(VTBuffer* array) {
  SESSION(s);
  Request q(proc::kLower);
  q.binary(length_of(array), data_of(array));
  return replace_result(*s, q, array);
}

int32_t VTRaise(VTBuffer* array) {
  SESSION(s);
  Request q(proc::kRaise);
  q.binary(length_of(array), data_of(array));
  return replace_result(*s, q, array);
}

// Unlike most calls here, the in-place text is the first value sent, followed by the character and
// the option.
int32_t VTTrim(VTBuffer* text, int32_t char_length, const char* character, int32_t option_length, const char* option) {
  SESSION(s);
  Request q(proc::kTrim);
  q.binary(length_of(text), data_of(text)).binary(char_length, character).binary(option_length, option);
  return replace_result(*s, q, text);
}

int32_t VTIType(int32_t file_length, const char* file, int32_t id_length, const char* id, int32_t itype_length,
                const char* itype, VTBuffer* result) {
  SESSION(s);
  Request q(proc::kIType);
  q.binary(file_length, file).binary(id_length, id).binary(itype_length, itype);
  return buffer_result(*s, q, result);
}

// Reads only what the last successful VTField on the current session stored, with no server call.
// The login test shows it reads 0 on a fresh session.
int32_t VTCol1(int32_t* column) {
  SESSION(s);
  put(column, s->column1);
  return 0;
}

int32_t VTCol2(int32_t* column) {
  SESSION(s);
  put(column, s->column2);
  return 0;
}

}  // extern "C"
