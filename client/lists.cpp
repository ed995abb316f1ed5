// Select lists and indices, and the local walk over a dynamic array.
#include <cstring>
#include <string>

#include "internal.h"

using namespace ovclnt;

extern "C" {

// Sends the list number after the server's number for the file handle; the reply carries only the
// status.
int32_t VTSelect(int32_t file, int32_t list) { return handle_status_call(proc::kSelect, file, list); }

int32_t VTSelectIndex(int32_t file, int32_t list, int32_t index_length, const char* index, int32_t value_length,
                      const char* value, int32_t* code) {
  // The code is zeroed before the session and handle checks, so it reads 0 when either check
  // fails.
  put(code, 0);
  SESSION(s);
  HANDLE(file, h);
  // The value travels as zero-terminated text: an embedded zero byte ends it.
  std::string text = value_length > 0 && value != nullptr ? std::string(value, size_t(value_length)) : std::string();
  Request q(proc::kSelectIndex);
  q.integer(h).integer(list).binary(index_length, index).integer(value_length).text(text.c_str());
  Reply r(2);
  int st = call(*s, q, r);
  // The code is taken from reply argument 2 whenever the reply has any arguments, even when the
  // status is not 0; a missing argument gives 0.
  if (r.count > 0) put(code, r.integer(2));
  return st;
}

int32_t VTFormList(int32_t ids_length, const char* ids, int32_t list) {
  SESSION(s);
  Request q(proc::kFormList);
  q.integer(list).binary(ids_length, ids);
  Reply r(1);
  return call(*s, q, r);
}

int32_t VTGetList(const VTBuffer* name, int32_t list) {
  SESSION(s);
  Request q(proc::kGetList);
  // A null name is sent as an empty binary argument.
  q.integer(list).binary(name ? name->length : 0, name ? name->data : nullptr);
  Reply r(1);
  return call(*s, q, r);
}

int32_t VTReadNext(int32_t list, VTBuffer* id) {
  SESSION(s);
  Request q(proc::kReadNext);
  q.integer(list);
  Reply r(2);
  int st = call(*s, q, r);
  // Only the list-exhausted status empties the caller's id, and it does so by length alone,
  // keeping its block; other failures leave the id untouched.
  if (st == VT_LIST_EXHAUSTED && id != nullptr) id->length = 0;
  if (st == 0) st = r.copy_to(2, id);
  return st;
}

int32_t VTReadList(int32_t list, VTBuffer* ids, int32_t* count) {
  put(count, 0);
  SESSION(s);
  Request q(proc::kReadList);
  q.integer(list);
  Reply r(3);
  int st = call(*s, q, r);
  if (st == VT_LIST_EXHAUSTED && ids != nullptr) ids->length = 0;
  if (st != 0) return st;
  int32_t n = r.integer(2);
  put(count, n);
  int32_t len = 0;
  const char* p = r.bytes(3, len);
  // When the server reports no ids (n <= 0), zero bytes are stored, so the caller gets no block
  // whatever argument 3 holds.
  return set_buffer(ids, p, n > 0 ? len : 0);
}

int32_t VTClearSelect(int32_t list) { return status_call(proc::kClearSelect, list); }

int32_t VTIndices(int32_t file, int32_t index_length, const char* index, VTBuffer* result) {
  SESSION(s);
  HANDLE(file, h);
  // As in VTSelectIndex, the name travels as zero-terminated text while index_length is sent
  // unchanged.
  std::string name = index_length > 0 && index != nullptr ? std::string(index, size_t(index_length)) : std::string();
  Request q(proc::kIndices);
  q.integer(h).integer(index_length).text(name.c_str());
  return buffer_result(*s, q, result);
}

// Works locally with no session. Example: array "AB", 0xFE, "C" from position 0 gives piece "AB",
// delimiter 2, position 3; then piece "C", delimiter 0, position 5; then position 5 > 4 returns an
// empty piece and delimiter 0.
int32_t VTRemove(int32_t array_length, const char* array, VTBuffer* piece, int32_t* delimiter, int32_t* position) {
  put(delimiter, -1);
  int32_t pos = position != nullptr && *position > 0 ? *position : 0;
  if (array_length < 0 || array == nullptr) array_length = 0;
  if (pos > array_length) {
    put(delimiter, 0);
    if (piece != nullptr) piece->length = 0;
    return 0;
  }
  int32_t end = pos;
  while (end < array_length && static_cast<uint8_t>(array[end]) < 0xFB) ++end;
  int32_t code = 0;
  if (end < array_length) code = 0xFF - static_cast<uint8_t>(array[end]) + 1;  // 0xFF -> 1 .. 0xFB -> 5
  put(delimiter, code);
  // The position moves past the delimiter, so repeated calls walk the array piece by piece; after
  // the last piece it is length + 1, which the next call reports as the end.
  put(position, end + 1);
  return set_buffer(piece, array + pos, end - pos);
}

}  // extern "C"
