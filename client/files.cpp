// Files, records and locks.
#include "internal.h"

using namespace ovclnt;

namespace {

// Lock and unlock calls set the code only when they fail.
int32_t file_lock_call(int32_t code, int32_t file, int32_t* out) {
  // The code is zeroed first and set only when the call fails after the server has answered.
  put(out, 0);
  SESSION(s);
  HANDLE(file, h);
  Request q(code);
  q.integer(h);
  Reply r(2);
  int st = call(*s, q, r);
  if (st != 0 && r.count > 0) put(out, r.integer(2));
  return st;
}

}  // namespace

extern "C" {

int32_t VTOpen(int32_t* file, int32_t dictionary, int32_t name_length, const char* name, int32_t* code) {
  put(file, 0);
  put(code, 0);
  SESSION(s);
  Request q(proc::kOpen);
  q.integer(dictionary).binary(name_length, name);
  Reply r(3);
  int st = call(*s, q, r);
  if (st != 0) return st;
  // Position 3 carries the server's file number; one outside 0..32767 gives OVRPC_BAD_ARGS and
  // leaves *file 0. Session 2 and file 5 give 0x00020005 = 131077.
  if (int e = make_handle(r.integer(3), file)) return e;
  // The file type is stored only once the handle has been made.
  put(code, r.integer(2));
  return 0;
}

int32_t VTClose(int32_t file) { return handle_status_call(proc::kClose, file); }
int32_t VTClearFile(int32_t file) { return handle_status_call(proc::kClearFile, file); }
int32_t VTFileLock(int32_t file, int32_t* code) { return file_lock_call(proc::kFileLock, file, code); }
int32_t VTFileUnlock(int32_t file, int32_t* code) { return file_lock_call(proc::kFileUnlock, file, code); }

int32_t VTRecordLock(int32_t file, int32_t lock_mode, int32_t id_length, const char* id, int32_t* code) {
  put(code, 0);
  // An empty id is refused before the session is checked, so no call is made.
  if (id_length <= 0) return VT_EMPTY_ID;
  SESSION(s);
  HANDLE(file, h);
  Request q(proc::kRecordLock);
  q.integer(h).integer(lock_mode).binary(id_length, id);
  Reply r(2);
  int st = call(*s, q, r);
  if (st != 0 && r.count > 0) put(code, r.integer(2));
  return st;
}

int32_t VTRead(int32_t file, int32_t lock_mode, int32_t id_length, const char* id, VTBuffer* record, int32_t* code) {
  put(code, 0);
  SESSION(s);
  HANDLE(file, h);
  Request q(proc::kRead);
  q.integer(h).integer(lock_mode).binary(id_length, id);
  Reply r(3);
  int st = call(*s, q, r);
  // The code is stored whenever the server answered, even on failure; the record is copied only on
  // success.
  if (r.count > 0) put(code, r.integer(2));
  if (st == 0) st = r.copy_to(3, record);
  return st;
}

int32_t VTReadv(int32_t file, int32_t lock_mode, int32_t id_length, const char* id, int32_t field, VTBuffer* value,
                int32_t* code) {
  put(code, 0);
  SESSION(s);
  HANDLE(file, h);
  Request q(proc::kReadv);
  // The field number comes before the id, while VTRead sends only the id.
  q.integer(h).integer(lock_mode).integer(field).binary(id_length, id);
  Reply r(3);
  int st = call(*s, q, r);
  if (r.count > 0) put(code, r.integer(2));
  if (st == 0) st = r.copy_to(3, value);
  return st;
}

int32_t VTDelete(int32_t file, int32_t lock_mode, const VTBuffer* id, int32_t* code) {
  put(code, 0);
  // Both a null id buffer and one of length 0 or less count as an empty id.
  if (id == nullptr || id->length <= 0) return VT_EMPTY_ID;
  SESSION(s);
  HANDLE(file, h);
  Request q(proc::kDelete);
  q.integer(h).integer(lock_mode).binary(id->length, id->data);
  Reply r(2);
  int st = call(*s, q, r);
  if (st != 0 && r.count > 0) put(code, r.integer(2));
  return st;
}

int32_t VTWrite(int32_t file, int32_t lock_mode, int32_t id_length, const char* id, int32_t record_length,
                const char* record, int32_t* code) {
  put(code, 0);
  SESSION(s);
  HANDLE(file, h);
  Request q(proc::kWrite);
  q.integer(h).integer(lock_mode).binary(id_length, id).binary(record_length, record);
  Reply r(2);
  int st = call(*s, q, r);
  // Write calls store the code only on success, the reverse of the lock calls.
  if (st == 0) put(code, r.integer(2));
  return st;
}

int32_t VTWritev(int32_t file, int32_t lock_mode, int32_t id_length, const char* id, int32_t field,
                 int32_t value_length, const char* value, int32_t* code) {
  put(code, 0);
  SESSION(s);
  HANDLE(file, h);
  Request q(proc::kWritev);
  q.integer(h).integer(lock_mode).integer(field).binary(id_length, id).binary(value_length, value);
  Reply r(2);
  int st = call(*s, q, r);
  if (st == 0) put(code, r.integer(2));
  return st;
}

int32_t VTRecordLocked(int32_t file, int32_t id_length, const char* id, int32_t* first, int32_t* second) {
  put(first, 0);
  put(second, 0);
  if (id_length <= 0) return VT_EMPTY_ID;
  SESSION(s);
  HANDLE(file, h);
  Request q(proc::kRecordLocked);
  q.integer(h).binary(id_length, id);
  Reply r(3);
  int st = call(*s, q, r);
  // Both values are stored whenever the server answered, whatever its status.
  if (r.count > 0) {
    put(first, r.integer(2));
    put(second, r.integer(3));
  }
  return st;
}

int32_t VTRelease(int32_t file, int32_t id_length, const char* id, int32_t all) {
  SESSION(s);
  int32_t h = 0;
  // With all nonzero the handle is not checked, and server handle 0 is sent instead.
  if (all == 0) {
    if (int e = check_handle(file, h)) return e;
  }
  Request q(proc::kRelease);
  q.integer(h).integer(all).binary(id_length, id);
  Reply r(1);
  return call(*s, q, r);
}

int32_t VTLock(int32_t lock_number) { return status_call(proc::kLock, lock_number); }

int32_t VTUnlock(int32_t lock_number) { return status_call(proc::kUnlock, lock_number); }

int32_t VTFileInfo(int32_t file, int32_t key, int32_t* value, VTBuffer* text) {
  put(value, 0);
  SESSION(s);
  HANDLE(file, h);
  Request q(proc::kFileInfo);
  q.integer(h).integer(key);
  Reply r(2);
  int st = call(*s, q, r);
  if (st == 0) {
    put(value, r.integer(2));
  } else if (st == VT_TEXT_RESULT) {
    if (int e = r.copy_to(2, text)) return e;
  }
  return st;
}

}  // extern "C"
