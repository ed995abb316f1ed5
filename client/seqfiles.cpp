// Sequential files: records read and written as lines and blocks.
#include "internal.h"

using namespace ovclnt;

extern "C" {

int32_t VTOpenSeq(int32_t* seq, int32_t file_length, const char* file, int32_t id_length, const char* id,
                  int32_t create, int32_t* code) {
  // Both outputs are zeroed before any check, so every early return leaves them at 0.
  put(seq, 0);
  put(code, 0);
  SESSION(s);
  Request q(proc::kOpenSeq);
  q.binary(file_length, file).binary(id_length, id).integer(create);
  Reply r(3);
  int st = call(*s, q, r);
  if (st != 0) return st;
  // Argument 3 is the server's file number; when it does not fit a handle, the code is never
  // written and stays 0.
  if (int e = make_handle(r.integer(3), seq)) return e;
  put(code, r.integer(2));
  return 0;
}

int32_t VTCloseSeq(int32_t seq) { return handle_status_call(proc::kCloseSeq, seq); }

int32_t VTReadSeq(int32_t seq, VTBuffer* line, int32_t* code) {
  put(code, 0);
  SESSION(s);
  HANDLE(seq, h);
  Request q(proc::kReadSeq);
  q.integer(h);
  Reply r(3);
  int st = call(*s, q, r);
  if (st == 0) {
    put(code, r.integer(2));
    // The code and line are written only on status 0; otherwise the line keeps its old contents.
    st = r.copy_to(3, line);
  }
  return st;
}

int32_t VTReadBlk(int32_t seq, VTBuffer* block, int32_t size, int32_t* code) {
  put(code, 0);
  SESSION(s);
  HANDLE(seq, h);
  // The size is checked after the session and handle, so a bad handle is reported first.
  if (size <= 0) return VT_BAD_BLOCK_SIZE;
  Request q(proc::kReadBlk);
  q.integer(h).integer(size);
  Reply r(3);
  int st = call(*s, q, r);
  if (st == 0) {
    put(code, r.integer(2));
    st = r.copy_to(3, block);
  }
  return st;
}

// Shared by VTWriteSeq and VTWriteBlk, which differ only in procedure code; the code is set from
// argument 2 only on status 0.
static int32_t write_call(int32_t code_number, int32_t seq, int32_t length, const char* bytes, int32_t* code) {
  put(code, 0);
  SESSION(s);
  HANDLE(seq, h);
  Request q(code_number);
  q.integer(h).binary(length, bytes);
  Reply r(2);
  int st = call(*s, q, r);
  if (st == 0) put(code, r.integer(2));
  return st;
}

int32_t VTWriteSeq(int32_t seq, int32_t line_length, const char* line, int32_t* code) {
  return write_call(proc::kWriteSeq, seq, line_length, line, code);
}

int32_t VTWriteBlk(int32_t seq, int32_t block_length, const char* block, int32_t* code) {
  return write_call(proc::kWriteBlk, seq, block_length, block, code);
}

int32_t VTSeek(int32_t seq, int32_t offset, int32_t relative_to) {
  // The offset and relative_to are passed through as given, after the server handle.
  return handle_status_call(proc::kSeek, seq, offset, relative_to);
}

int32_t VTWeofSeq(int32_t seq) { return handle_status_call(proc::kWeofSeq, seq); }

// Sends a wait for this sequential file, separate from the session's communication wait set by
// VTSetCommsTimeout.
int32_t VTTimeOut(int32_t seq, int32_t seconds) { return handle_status_call(proc::kTimeOut, seq, seconds); }

}  // extern "C"
